// Realtime socket frames. The first byte picks the framing (object or array). A frame that parses
// must encode and parse back to the same message.

#include "realtime/phoenix_frame.h"

#include <cstdint>
#include <cstdlib>

using teq::server::PhoenixMessage;

namespace {

bool sameMessage(const PhoenixMessage& a, const PhoenixMessage& b, bool arrayFraming)
{
    // Object framing does not send join_ref back out.
    return a.topic == b.topic && a.event == b.event && a.payload == b.payload && a.ref == b.ref
           && (!arrayFraming || a.joinRef == b.joinRef);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool arrayFraming = (data[0] & 1) != 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto message = teq::server::parsePhoenixFrame(text, arrayFraming);
    if (!message) return 0;
    const auto again =
        teq::server::parsePhoenixFrame(teq::server::encodePhoenixFrame(*message, arrayFraming), arrayFraming);
    if (!again || !sameMessage(*message, *again, arrayFraming)) std::abort();
    return 0;
}
