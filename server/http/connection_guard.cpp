#include "http/connection_guard.h"

#include "http/gateway.h"
#include "http/json_reply.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace teq::server {

namespace {

// How long a refused client has to read the answer before the connection is dropped.
constexpr int kLingerMs = 2000;
// A body is held to the minimum pace only after this long, so a slow start is no fault.
constexpr qint64 kBodyPaceGraceMs = 5000;
constexpr quint16 kCloseNormal = 1000;
constexpr quint16 kCloseProtocolError = 1002;

// How many bytes the socket has taken off the connection so far: all that arrived, less what
// still waits in the kernel. Read twice around the queue length so that the two agree.
std::optional<qint64> bytesTakenFromKernel(int descriptor)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        tcp_info before{}, after{};
        socklen_t size = sizeof before;
        if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &before, &size) != 0
            || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof before.tcpi_bytes_received)
            return std::nullopt;
        int queued = 0;
        if (::ioctl(descriptor, SIOCINQ, &queued) != 0) return std::nullopt;
        size = sizeof after;
        if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &after, &size) != 0) return std::nullopt;
        if (before.tcpi_bytes_received == after.tcpi_bytes_received) return qint64(before.tcpi_bytes_received) - queued;
    }
    return std::nullopt;
}

}  // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits, RequestFraming::Admission admission)
    : QObject(socket), socket_(socket), limits_(limits), framing_(limits, std::move(admission))
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &ConnectionGuard::timedOut);
    bodyPace_.setInterval(1000);
    connect(&bodyPace_, &QTimer::timeout, this, &ConnectionGuard::checkBodyPace);
    connect(socket_, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
    connect(socket_, &QIODevice::bytesWritten, this, [this] {
        if (!framing_.readingHead()) restartIdleTimer();
    });
    restartIdleTimer();
}

void ConnectionGuard::inspect()
{
    if (framing_.upgraded()) return inspectWebSocket();
    // The parser reads everything available on each signal, so what is unread now is exactly
    // what arrived since the last one.
    const QByteArray arrived = socket_->peek(socket_->bytesAvailable());
    switch (framing_.feed(arrived)) {
    case RequestFraming::Verdict::HeadTooLarge:
        return refuse(431, "Request header or cookie too large");
    case RequestFraming::Verdict::BodyTooLarge:
        return refuse(413, "Request size limit exceeded");
    case RequestFraming::Verdict::Malformed:
        return refuse(400, "Bad request");
    case RequestFraming::Verdict::Refused:
        return refuseWith(*framing_.refusal());
    case RequestFraming::Verdict::Fine:
        break;
    }
    if (framing_.upgraded()) return startWebSocket();
    followBody();
    if (!framing_.readingHead()) {
        headTimerRunning_ = false;
        restartIdleTimer();
    } else if (!headTimerRunning_) {
        headTimerRunning_ = true;
        deadline_.start(limits_.headerTimeoutMs);
    }
}

void ConnectionGuard::followBody()
{
    if (!framing_.readingBody()) {
        bodyPace_.stop();
        return;
    }
    if (bodyCounted_ != framing_.bodiesStarted()) {
        bodyCounted_ = framing_.bodiesStarted();
        bodyClock_.start();
        bodyPace_.start();
    }
}

void ConnectionGuard::checkBodyPace()
{
    const qint64 elapsed = bodyClock_.elapsed();
    if (elapsed > limits_.bodyTimeoutMs) return refuse(408, "Request body timed out");
    if (elapsed > kBodyPaceGraceMs && framing_.bodyBytes() * 1000 / elapsed < limits_.minBodyBytesPerSecond)
        return refuse(408, "Request body arrives too slowly");
}

void ConnectionGuard::startWebSocket()
{
    // The HTTP side is done: from here the guard follows the client's frames and its silence.
    disconnect(socket_, &QIODevice::bytesWritten, this, nullptr);
    bodyPace_.stop();
    deadline_.start(limits_.webSocketIdleMs);
    // Handing the socket over cuts every connection to its signals; the guard listens again once
    // that is done, long before the client can answer the handshake. The websocket reads what
    // arrives only later, from a queued call, so the guard still sees each byte first.
    QTimer::singleShot(0, this, [this] {
        connect(socket_, &QIODevice::readyRead, this, &ConnectionGuard::inspect, Qt::UniqueConnection);
    });
    const auto taken = bytesTakenFromKernel(int(socket_->socketDescriptor()));
    if (!taken) return;
    webSocketBytes_ = *taken;
    if (!frames_.feed(framing_.takeAfterUpgrade())) closeWebSocket(kCloseProtocolError, "frame not masked");
}

void ConnectionGuard::inspectWebSocket()
{
    // Any frame counts as a sign of life, heartbeat or not.
    deadline_.start(limits_.webSocketIdleMs);
    if (webSocketBytes_ < 0) return;
    // The websocket reads whole frames only, so what is unread is not all new: the bytes taken
    // off the connection since the last look are the last ones unread.
    const auto taken = bytesTakenFromKernel(int(socket_->socketDescriptor()));
    const qint64 unread = socket_->bytesAvailable();
    const qint64 fresh = taken ? *taken - webSocketBytes_ : -1;
    if (fresh < 0 || fresh > unread) {
        webSocketBytes_ = -1;  // lost count: the frames can no longer be followed
        return;
    }
    webSocketBytes_ = *taken;
    const QByteArray pending = socket_->peek(unread);
    if (!frames_.feed(QByteArrayView(pending).last(fresh))) closeWebSocket(kCloseProtocolError, "frame not masked");
}

void ConnectionGuard::closeWebSocket(quint16 code, QByteArrayView reason)
{
    qInfo("closed a websocket: %d %.*s", code, int(reason.size()), reason.data());
    deadline_.stop();
    disconnect(socket_, &QIODevice::readyRead, this, nullptr);
    QByteArray frame;
    frame.append(char(0x88));  // final frame, opcode close, unmasked as a server's are
    frame.append(char(2 + reason.size()));
    frame.append(char(code >> 8));
    frame.append(char(code & 0xff));
    frame.append(reason.data(), reason.size());
    socket_->write(frame);
    socket_->flush();
    socket_->abort();
}

void ConnectionGuard::restartIdleTimer()
{
    deadline_.start(limits_.idleTimeoutMs);
}

void ConnectionGuard::timedOut()
{
    if (framing_.upgraded()) return closeWebSocket(kCloseNormal, "no heartbeat");
    if (framing_.readingHead()) return refuse(408, "Request timed out");
    socket_->disconnectFromHost();
}

void ConnectionGuard::refuse(int status, const char* message)
{
    refuseWith(jsonReply(status, {{"message", message}}));
}

void ConnectionGuard::refuseWith(HttpReply reply)
{
    qInfo("refused a connection's request: %d", reply.status);
    // Nothing more reaches the HTTP parser from this connection.
    disconnect(socket_, &QIODevice::readyRead, nullptr, nullptr);
    disconnect(socket_, &QIODevice::bytesWritten, this, nullptr);
    deadline_.stop();
    bodyPace_.stop();
    addCorsHeaders(reply);
    reply.headers.emplace_back("Connection", "close");
    socket_->write(serializeReply(reply));
    closeSoon();
}

void ConnectionGuard::closeSoon()
{
    // Closing with unread input would reset the connection and could destroy the answer in
    // flight, so the rest of the request is read and dropped until the client hangs up.
    if (socket_->isTransactionStarted()) socket_->commitTransaction();
    socket_->readAll();
    connect(socket_, &QIODevice::readyRead, this, [this] { socket_->readAll(); });
    auto finishWriting = [this] {
        if (socket_->bytesToWrite() == 0) ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    };
    connect(socket_, &QIODevice::bytesWritten, this, finishWriting);
    connect(socket_, &QAbstractSocket::disconnected, socket_, &QObject::deleteLater);
    QTimer::singleShot(kLingerMs, socket_, [socket = socket_] {
        socket->abort();
        socket->deleteLater();
    });
    socket_->flush();
    finishWriting();
}

GuardedTcpServer::GuardedTcpServer(HttpLimits limits, RequestFraming::Admission admission, QObject* parent)
    : QTcpServer(parent), limits_(limits), admission_(std::move(admission))
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    if (openConnections_ >= limits_.maxConnections) {
        qWarning("refused a connection: %d already open", openConnections_);
        ::close(int(descriptor));
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString address = socket->peerAddress().toString();
    int& fromAddress = openPerAddress_[address];
    if (fromAddress >= limits_.maxConnectionsPerAddress) {
        qWarning("refused a connection: %d already open from one address", fromAddress);
        socket->abort();
        delete socket;
        return;
    }
    // Answers leave at once instead of waiting for the client's acknowledgement of the last one.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* guard = new ConnectionGuard(socket, limits_, admission_);
    ++openConnections_;
    ++fromAddress;
    connect(guard, &QObject::destroyed, this, [this, address] {
        --openConnections_;
        if (--openPerAddress_[address] <= 0) openPerAddress_.erase(address);
    });
    addPendingConnection(socket);
}

}  // namespace teq::server
