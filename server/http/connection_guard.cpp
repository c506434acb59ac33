#include "http/connection_guard.h"

#include "http/gateway.h"
#include "http/json_reply.h"

#include <sys/socket.h>
#include <unistd.h>

namespace teq::server {

namespace {

// How long a refused client has to read the answer before the connection is dropped.
constexpr int kLingerMs = 2000;

}  // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits)
    : QObject(socket), socket_(socket), limits_(limits), framing_(limits)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &ConnectionGuard::timedOut);
    connect(socket_, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
    connect(socket_, &QIODevice::bytesWritten, this, [this] {
        if (!framing_.readingHead()) restartIdleTimer();
    });
    restartIdleTimer();
}

void ConnectionGuard::inspect()
{
    // The parser reads everything available on each signal, so what is unread now is exactly
    // what arrived since the last one.
    const QByteArray arrived = socket_->peek(socket_->bytesAvailable());
    switch (framing_.feed(arrived)) {
    case RequestFraming::Verdict::HeadTooLarge:
        return refuse(431, "Request header or cookie too large");
    case RequestFraming::Verdict::BodyTooLarge:
        return refuse(413, "Request size limit exceeded");
    case RequestFraming::Verdict::Malformed: return refuse(400, "Bad request");
    case RequestFraming::Verdict::Fine: break;
    }
    if (framing_.upgraded()) {
        // From here the websocket's own limits apply.
        deadline_.stop();
        disconnect(socket_, nullptr, this, nullptr);
        return;
    }
    if (!framing_.readingHead()) {
        headTimerRunning_ = false;
        restartIdleTimer();
    } else if (!headTimerRunning_) {
        headTimerRunning_ = true;
        deadline_.start(limits_.headerTimeoutMs);
    }
}

void ConnectionGuard::restartIdleTimer()
{
    deadline_.start(limits_.idleTimeoutMs);
}

void ConnectionGuard::timedOut()
{
    if (framing_.readingHead()) return refuse(408, "Request timed out");
    socket_->disconnectFromHost();
}

void ConnectionGuard::refuse(int status, const char* message)
{
    qInfo("refused a connection's request: %d %s", status, message);
    // Nothing more reaches the HTTP parser from this connection.
    disconnect(socket_, &QIODevice::readyRead, nullptr, nullptr);
    disconnect(socket_, &QIODevice::bytesWritten, this, nullptr);
    deadline_.stop();
    HttpReply reply = jsonReply(status, {{"message", message}});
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

GuardedTcpServer::GuardedTcpServer(HttpLimits limits, QObject* parent) : QTcpServer(parent), limits_(limits) {}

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
    // Answers leave at once instead of waiting for the client's acknowledgement of the last one.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* guard = new ConnectionGuard(socket, limits_);
    ++openConnections_;
    connect(guard, &QObject::destroyed, this, [this] { --openConnections_; });
    addPendingConnection(socket);
}

}  // namespace teq::server
