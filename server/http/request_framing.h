#pragma once
// Follows where each HTTP/1.1 request begins and ends in a connection's byte stream, so that
// size limits hold before the HTTP parser buffers anything: the request line and headers are
// bounded, and a body is refused as soon as its announced or streamed size passes the limit.

#include "http/http_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace teq::server {

class RequestFraming {
public:
    enum class Verdict { Fine, HeadTooLarge, BodyTooLarge, Malformed };

    explicit RequestFraming(const HttpLimits& limits) : limits_(limits) {}

    // Takes the next bytes received; after anything but Fine the connection must be refused.
    Verdict feed(QByteArrayView bytes);

    // A request head has begun arriving but its blank line has not.
    bool readingHead() const { return state_ == State::Head && !head_.isEmpty(); }
    // The connection switched to the websocket protocol; nothing more to follow.
    bool upgraded() const { return state_ == State::Upgraded; }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Upgraded };

    Verdict feedHead(QByteArrayView& bytes);
    Verdict feedBody(QByteArrayView& bytes);
    Verdict startBody(const QByteArray& head);
    // One line of chunked framing, once its end arrived.
    std::optional<QByteArray> takeLine(QByteArrayView& bytes);
    Verdict chunkSizeRead(const QByteArray& line);

    const HttpLimits& limits_;
    State state_ = State::Head;
    QByteArray head_;        // the head so far, or the current chunk-size/trailer line
    qint64 remaining_ = 0;   // body or chunk bytes still to come
    qint64 bodySoFar_ = 0;   // chunked bodies: data bytes so far
};

}  // namespace teq::server
