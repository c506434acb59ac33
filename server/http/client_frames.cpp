/*
 * Follows WebSocket frame boundaries through client bytes and fails at the first unmasked frame.
 * Progress lives in members, so a frame may be split anywhere between calls.
 */
#include "http/client_frames.h"

#include <algorithm>

namespace teq::server {

namespace {

constexpr unsigned char kMaskBit = 0x80;
constexpr int kMaskKeySize = 4;

}  // namespace

bool ClientFrames::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (payloadLeft_ > 0) {
            const qsizetype skipped = qsizetype(std::min<quint64>(payloadLeft_, quint64(bytes.size())));
            payloadLeft_ -= quint64(skipped);
            bytes = bytes.sliced(skipped);
            continue;
        }
        header_[headerSeen_++] = static_cast<unsigned char>(bytes.front());
        bytes = bytes.sliced(1);
        if (headerSeen_ == 2) {
            if (!(header_[1] & kMaskBit)) return false;
            const int length = header_[1] & 0x7f;
            // A length of 126 means two more length bytes, so 2 + 2 + 4 = 8.
            headerSize_ = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + kMaskKeySize;
        }
        if (headerSeen_ < headerSize_) continue;
        const int length = header_[1] & 0x7f;
        quint64 payload = quint64(length);
        if (length >= 126) {
            payload = 0;
            // Big-endian, stopping before the mask key: bytes 0x01 0x00 give 256.
            for (int i = 2; i < headerSize_ - kMaskKeySize; ++i) payload = (payload << 8) | header_[i];
        }
        payloadLeft_ = payload;
        headerSeen_ = 0;
        headerSize_ = 2;
    }
    return true;
}

}  // namespace teq::server
