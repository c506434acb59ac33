#pragma once
// The HTTP side of teq-server: reads each request, applies the gateway rules, starts the work
// (table requests on the loop's own database connections, the rest on database workers) and
// writes the answer when it comes back. Nothing here waits on the database. Websocket upgrades for
// /realtime/v1/websocket go to the realtime hub.

#include "auth/auth_service.h"
#include "db/async_db_pool.h"
#include "db/db_pool.h"
#include "http/http_limits.h"
#include "realtime/realtime_hub.h"
#include "rest/rest_state.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <map>

namespace teq::server {

class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Table requests run on `restDb` with what they share in `rest`, and `restHelpers` for their
    // rare blocking work; `authPool` serves /auth/v1 and /functions/v1, so sign-in never queues
    // behind table requests.
    HttpFront(RestState& rest, AsyncDbPool& restDb, DbPool& restHelpers, DbPool& authPool, RealtimeHub& realtime,
              AuthSettings authSettings, HttpLimits limits = {}, QObject* parent = nullptr);

    // Listens behind the connection guard; the port, or 0 when the address cannot be bound.
    quint16 listen(const QHostAddress& address, quint16 port);

    // The issuer of access tokens, known once the server listens ("<url>/auth/v1").
    void setAuthIssuer(std::string issuer) { authSettings_.issuer = std::move(issuer); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        quint64 sequence = 0;  // the request's place among those of its connection
        QByteArray method;
        QString path;
        QElapsedTimer started;
    };

    // Answers of one connection waiting for an earlier one to be written.
    struct Outbox {
        quint64 nextRequest = 0;
        quint64 nextAnswer = 0;
        std::map<quint64, QByteArray> ready;
    };

    Pending pendingFor(const QHttpServerRequest& request, QTcpSocket* socket);
    Outbox& outboxOf(QTcpSocket* socket);
    // Answers at once, or when the database work finishes.
    void answer(Pending pending, HttpReply reply);
    void answerLater(Pending pending, QFuture<HttpReply> future);
    QCoro::Task<> answerWhenDone(Pending pending, QCoro::Task<HttpReply> work);
    void route(Pending pending, HttpRequestData data);

    RestState& rest_;
    AsyncDbPool& restDb_;
    DbPool& restHelpers_;
    DbPool& authPool_;
    RealtimeHub& realtime_;
    AuthSettings authSettings_;
    HttpLimits limits_;
    std::map<QTcpSocket*, Outbox> outboxes_;
};

// The request as plain data (header names lower-cased); `resource` still the full path.
HttpRequestData requestData(const QHttpServerRequest& request);

}  // namespace teq::server
