/*
 * Walks a connection's bytes through a state machine that stores only the current head or chunk
 * line and skips over body data, counting it. feed gives the bytes to feedHead until a blank line
 * is found; startBody then reads the head and picks the next state: Head again, Body, the chunk
 * states or Upgraded. The steps take the view by reference and cut off what they used, so one call
 * can cross several requests. A verdict other than Fine does not reset the state, so feeding must
 * stop there.
 */
#include "http/request_framing.h"

#include <QList>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace teq::server {

namespace {

constexpr qsizetype kMaxChunkLine = 1024;

// Index just past the blank line ending a head (CRLF or bare LF line ends), or -1.
qsizetype headEnd(const QByteArray& head, qsizetype from)
{
    // From each line end, looks for a second one right behind it, so "\n\n" ends a head just as
    // "\r\n\r\n" does.
    for (qsizetype at = head.indexOf('\n', from); at >= 0; at = head.indexOf('\n', at + 1)) {
        if (at + 1 < head.size() && head[at + 1] == '\n') return at + 2;
        if (at + 2 < head.size() && head[at + 1] == '\r' && head[at + 2] == '\n') return at + 3;
    }
    return -1;
}

struct HeadFacts {
    bool valid = true;
    qint64 contentLength = 0;
    bool chunked = false;
    bool websocket = false;
    HttpRequestData request;  // method, path, query and headers; no body
};

void readRequestLine(const QByteArray& line, HttpRequestData& request)
{
    // value() gives an empty array for a missing part, so a short line yields empty fields instead
    // of a failed index. resource gets the whole decoded path here, with no service prefix
    // removed.
    const QList<QByteArray> parts = line.trimmed().split(' ');
    request.method = parts.value(0);
    const QUrl target = QUrl::fromEncoded(parts.value(1));
    request.resource = target.path(QUrl::FullyDecoded);
    request.rawQuery = target.query(QUrl::FullyEncoded).toUtf8();
}

HeadFacts readHead(const QByteArray& head)
{
    HeadFacts facts;
    bool connectionUpgrade = false;
    bool lengthSeen = false;
    const QList<QByteArray> lines = head.split('\n');
    readRequestLine(lines.value(0), facts.request);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Passes over the blank line at the end and lines with nothing before the colon.
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray original = lines[i].mid(colon + 1).trimmed();
        // Lower-cased only for the comparisons below; the request keeps the value as it was sent.
        const QByteArray value = original.toLower();
        facts.request.headers.emplace_back(name, original);
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            // Two lengths leave the body's end to whoever reads which (RFC 9112, 6.3).
            if (!ok || length < 0 || lengthSeen) facts.valid = false;
            lengthSeen = true;
            facts.contentLength = length;
        } else if (name == "transfer-encoding") {
            facts.chunked = facts.chunked || value.contains("chunked");
        } else if (name == "upgrade") {
            facts.websocket = value == "websocket";
        } else if (name == "connection") {
            connectionUpgrade = connectionUpgrade || value.contains("upgrade");
        }
    }
    // A websocket needs both headers, and they may come in either order, so this is settled only
    // after the last line.
    facts.websocket = facts.websocket && connectionUpgrade;
    return facts;
}

}  // namespace

RequestFraming::Verdict RequestFraming::feed(QByteArrayView bytes)
{
    // Each step uses up at least one byte or returns a verdict, so the loop ends.
    while (!bytes.isEmpty() && state_ != State::Upgraded) {
        const Verdict verdict = state_ == State::Head ? feedHead(bytes) : feedBody(bytes);
        if (verdict != Verdict::Fine) return verdict;
    }
    if (state_ == State::Upgraded) afterUpgrade_.append(bytes);
    return Verdict::Fine;
}

RequestFraming::Verdict RequestFraming::feedHead(QByteArrayView& bytes)
{
    // Blank lines between requests are allowed and skipped.
    if (head_.isEmpty()) {
        while (!bytes.isEmpty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes = bytes.sliced(1);
        if (bytes.isEmpty()) return Verdict::Fine;
    }
    // A blank line may be split between calls. If the kept head ends in "\n\r" and the next byte
    // is "\n", the search has to start two bytes back to find it.
    const qsizetype searchFrom = std::max<qsizetype>(0, head_.size() - 2);
    // Lets in at most one byte above the limit: a head that reaches that size with no blank line
    // is known to be too large, and no more of it is stored.
    const qsizetype taken = std::min<qsizetype>(bytes.size(), limits_.maxHeaderBytes + 1 - head_.size());
    head_.append(bytes.first(taken));
    const qsizetype lineEnd = head_.indexOf('\n');
    if ((lineEnd < 0 ? head_.size() : lineEnd) > limits_.maxRequestLineBytes) return Verdict::HeadTooLarge;
    const qsizetype end = headEnd(head_, searchFrom);
    if (end < 0) {
        bytes = bytes.sliced(taken);
        return head_.size() > limits_.maxHeaderBytes ? Verdict::HeadTooLarge : Verdict::Fine;
    }
    // What followed the blank line belongs to the body or the next request.
    bytes = bytes.sliced(taken - (head_.size() - end));
    // The surplus went back to the caller's view and is cut off here. With 10 bytes kept, 50 taken
    // and the head ending at 40, 20 bytes stay in the view and head_ keeps 40.
    head_.truncate(end);
    return startBody(std::exchange(head_, QByteArray()));
}

RequestFraming::Verdict RequestFraming::feedBody(QByteArrayView& bytes)
{
    const qsizetype before = bytes.size();
    const Verdict verdict = feedBodyPart(bytes);
    // Counts what the step used up, size lines and line ends included: "4\r\nabcd\r\n0\r\n\r\n"
    // adds 14, though it carries 4 data bytes.
    bodyBytes_ += before - bytes.size();
    return verdict;
}

RequestFraming::Verdict RequestFraming::feedBodyPart(QByteArrayView& bytes)
{
    if (state_ == State::Body || state_ == State::ChunkData) {
        const qint64 taken = std::min<qint64>(remaining_, bytes.size());
        bytes = bytes.sliced(taken);
        remaining_ -= taken;
        if (remaining_ == 0) state_ = state_ == State::Body ? State::Head : State::ChunkDataEnd;
        return Verdict::Fine;
    }
    const auto line = takeLine(bytes);
    // No line means its end has not arrived; the part received so far waits in head_ for the next
    // call.
    if (!line) return head_.size() > kMaxChunkLine ? Verdict::Malformed : Verdict::Fine;
    switch (state_) {
    case State::ChunkSize:
        return chunkSizeRead(*line);
    case State::ChunkDataEnd:
        state_ = State::ChunkSize;
        return line->isEmpty() ? Verdict::Fine : Verdict::Malformed;
    default:  // trailer lines, until the blank one
        if (line->isEmpty()) state_ = State::Head;
        return Verdict::Fine;
    }
}

std::optional<QByteArray> RequestFraming::takeLine(QByteArrayView& bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    const qsizetype taken = newline < 0 ? bytes.size() : newline + 1;
    head_.append(bytes.first(taken));
    bytes = bytes.sliced(taken);
    if (newline < 0) return std::nullopt;
    return std::exchange(head_, QByteArray()).trimmed();
}

RequestFraming::Verdict RequestFraming::startBody(const QByteArray& head)
{
    const HeadFacts facts = readHead(head);
    if (!facts.valid) return Verdict::Malformed;
    // What follows an upgrade is no HTTP body, so neither admission nor the body counters apply.
    if (facts.websocket) {
        state_ = State::Upgraded;
        return Verdict::Fine;
    }
    bodySoFar_ = 0;
    bodyBytes_ = 0;
    // Comes before the size check below, so a refusal from admission wins over BodyTooLarge.
    if ((facts.chunked || facts.contentLength > 0) && admission_) {
        refusal_ = admission_(facts.request);
        if (refusal_) return Verdict::Refused;
    }
    // Rises for requests without a body as well, so it tells bodies apart but is not their exact
    // number.
    ++bodiesStarted_;
    if (facts.chunked) {
        state_ = State::ChunkSize;
        return Verdict::Fine;
    }
    if (facts.contentLength > limits_.maxBodyBytes) return Verdict::BodyTooLarge;
    remaining_ = facts.contentLength;
    state_ = remaining_ > 0 ? State::Body : State::Head;
    return Verdict::Fine;
}

RequestFraming::Verdict RequestFraming::chunkSizeRead(const QByteArray& line)
{
    const qsizetype extension = line.indexOf(';');
    bool ok = false;
    // Sizes are hexadecimal and may carry an extension, which is ignored: "1a;x=y" gives 26.
    const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0) return Verdict::Malformed;
    // The zero chunk ends the data, but trailer lines and a blank line still come before the next
    // head.
    if (size == 0) {
        state_ = State::Trailer;
        return Verdict::Fine;
    }
    bodySoFar_ += size;
    if (bodySoFar_ > limits_.maxBodyBytes) return Verdict::BodyTooLarge;
    remaining_ = size;
    state_ = State::ChunkData;
    return Verdict::Fine;
}

}  // namespace teq::server
