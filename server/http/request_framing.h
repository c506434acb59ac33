#pragma once
// Follows where each HTTP/1.1 request begins and ends in a connection's byte stream, so that
// size limits hold before the HTTP parser buffers anything: the request line and headers are
// bounded, a body is refused as soon as its announced or streamed size passes the limit, and a
// request with a body can be refused on its head alone, before any of the body is taken in.

#include "http/http_limits.h"
#include "http/http_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>
#include <utility>

namespace teq::server {

class RequestFraming {
public:
    enum class Verdict { Fine, HeadTooLarge, BodyTooLarge, Malformed, Refused };

    // Asked for each request that announces a body, with its head (no body); an answer refuses
    // the request (Verdict::Refused, the answer in refusal()).
    using Admission = std::function<std::optional<HttpReply>(const HttpRequestData& head)>;

    explicit RequestFraming(const HttpLimits& limits, Admission admission = {})
        : limits_(limits), admission_(std::move(admission))
    {
    }

    // Takes the next bytes received; after anything but Fine the connection must be refused.
    Verdict feed(QByteArrayView bytes);

    // A request head has begun arriving but its blank line has not.
    bool readingHead() const { return state_ == State::Head && !head_.isEmpty(); }
    // The connection switched to the websocket protocol; nothing more to follow.
    bool upgraded() const { return state_ == State::Upgraded; }
    // Inside a body (or its chunked framing); bodyBytes() counts what arrived of it so far.
    bool readingBody() const { return state_ != State::Head && state_ != State::Upgraded; }
    qint64 bodyBytes() const { return bodyBytes_; }
    // How many bodies began so far, to tell one body from the next.
    int bodiesStarted() const { return bodiesStarted_; }
    // What followed the head of an upgrade in the bytes fed (the other protocol's first bytes).
    QByteArray takeAfterUpgrade() { return std::exchange(afterUpgrade_, QByteArray()); }
    const std::optional<HttpReply>& refusal() const { return refusal_; }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Upgraded };

    Verdict feedHead(QByteArrayView& bytes);
    Verdict feedBody(QByteArrayView& bytes);
    Verdict feedBodyPart(QByteArrayView& bytes);
    Verdict startBody(const QByteArray& head);
    // One line of chunked framing, once its end arrived.
    std::optional<QByteArray> takeLine(QByteArrayView& bytes);
    Verdict chunkSizeRead(const QByteArray& line);

    const HttpLimits& limits_;
    Admission admission_;
    std::optional<HttpReply> refusal_;
    State state_ = State::Head;
    QByteArray head_;  // the head so far, or the current chunk-size/trailer line
    qint64 remaining_ = 0;  // body or chunk bytes still to come
    qint64 bodySoFar_ = 0;  // chunked bodies: data bytes so far
    qint64 bodyBytes_ = 0;  // bytes of the current body as sent, framing included
    int bodiesStarted_ = 0;
    QByteArray afterUpgrade_;
};

}  // namespace teq::server
