#pragma once
// The listening socket of the HTTP front. Every connection gets a guard that sees each byte
// before the HTTP parser (and later the websocket) does, so that oversized, slow or keyless
// requests are refused (431, 413, 408, 401) or closed before they cost memory, no body is taken
// in before its head passed the key check, the number of open connections stays bounded in
// all and per client address, and a websocket that falls silent or breaks the framing rules
// is closed.

#include "http/client_frames.h"
#include "http/http_limits.h"
#include "http/request_framing.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <map>

namespace teq::server {

class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `socket`; must be attached before anyone else reads from it.
    ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits, RequestFraming::Admission admission);

private:
    void inspect();
    void inspectWebSocket();
    void startWebSocket();
    void followBody();
    void checkBodyPace();
    void timedOut();
    void restartIdleTimer();
    // Answers with a final error, then lets the client read it before the connection goes.
    void refuse(int status, const char* message);
    void refuseWith(HttpReply reply);
    void closeSoon();
    // Sends a websocket close frame and drops the connection at once: nothing more it sent is read.
    void closeWebSocket(quint16 code, QByteArrayView reason);

    QTcpSocket* socket_;
    const HttpLimits& limits_;
    RequestFraming framing_;
    QTimer deadline_;
    bool headTimerRunning_ = false;
    // The body being received: since when, and a check of its pace every second.
    QElapsedTimer bodyClock_;
    int bodyCounted_ = 0;
    QTimer bodyPace_;
    // After the upgrade: the client's frames, followed by the count of bytes taken off the
    // connection so far (while that count can be told, the frames can be followed).
    ClientFrames frames_;
    qint64 webSocketBytes_ = -1;
};

class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(HttpLimits limits, RequestFraming::Admission admission, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    HttpLimits limits_;
    RequestFraming::Admission admission_;
    int openConnections_ = 0;
    std::map<QString, int> openPerAddress_;
};

}  // namespace teq::server
