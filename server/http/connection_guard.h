#pragma once
// The listening socket of the HTTP front. Every connection gets a guard that sees each byte
// before the HTTP parser does, so oversized or slow requests are refused (431, 413, 408) or
// closed before they cost memory, and the number of open connections stays bounded.

#include "http/http_limits.h"
#include "http/request_framing.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace teq::server {

class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `socket`; must be attached before anyone else reads from it.
    ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits);

private:
    void inspect();
    void timedOut();
    void restartIdleTimer();
    // Answers with a final error, then lets the client read it before the connection goes.
    void refuse(int status, const char* message);
    void closeSoon();

    QTcpSocket* socket_;
    const HttpLimits& limits_;
    RequestFraming framing_;
    QTimer deadline_;
    bool headTimerRunning_ = false;
};

class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(HttpLimits limits, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    HttpLimits limits_;
    int openConnections_ = 0;
};

}  // namespace teq::server
