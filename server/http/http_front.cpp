/*
 * Turns each parsed HTTP request into plain data, picks a service by path prefix and writes the
 * replies back in request order. Each request first gets a Pending with its sequence number on the
 * connection; the work then answers directly, through a future from a worker pool, or through a
 * coroutine, and all three ways end in answer(). There the reply waits in the connection's Outbox
 * until the earlier ones are written. Every Pending must therefore be answered once, or later
 * replies on that connection stay stuck.
 */
#include "http/http_front.h"

#include "functions/functions_service.h"
#include "http/connection_guard.h"
#include "http/gateway.h"
#include "http/json_reply.h"
#include "rest/rest_handler.h"

#include <QHttpServerRequest>

namespace teq::server {

namespace {

// The closing slash is part of the match: "/rest/v1" without it is no table request and gets the
// 404.
const QString kAuthPrefix = QStringLiteral("/auth/v1/");
const QString kRestPrefix = QStringLiteral("/rest/v1/");
const QString kFunctionsPrefix = QStringLiteral("/functions/v1/");
const QString kRealtimePrefix = QStringLiteral("/realtime/v1/");
const QString kRealtimeSocket = QStringLiteral("/realtime/v1/websocket");
const QString kRealtimeBroadcast = QStringLiteral("/realtime/v1/api/broadcast");

QByteArray methodName(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get:
        return "GET";
    case M::Put:
        return "PUT";
    case M::Delete:
        return "DELETE";
    case M::Post:
        return "POST";
    case M::Head:
        return "HEAD";
    case M::Options:
        return "OPTIONS";
    case M::Patch:
        return "PATCH";
    case M::Connect:
        return "CONNECT";
    case M::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

bool isWebSocketUpgrade(const HttpRequestData& data)
{
    return data.header("upgrade").trimmed().toLower() == "websocket";
}

// Tells the client nothing of the exception behind it.
HttpReply unexpectedFailure()
{
    return jsonReply(500, {{"message", "Unexpected server failure"}});
}

HttpReply noRoute()
{
    return jsonReply(404, {{"message", "no Route matched with those values"}});
}

// Runs one service call on a worker, turning anything thrown into a 500 instead of a hang.
template <typename Work> QFuture<HttpReply> runGuarded(DbPool& pool, Work work)
{
    return pool.run([work = std::move(work)](PgConnection& db) {
        try {
            return work(db);
        } catch (const std::exception&) {
            return unexpectedFailure();
        }
    });
}

}  // namespace

// Copies all it needs, because the work may run on after the request object is gone.
HttpRequestData requestData(const QHttpServerRequest& request)
{
    HttpRequestData data;
    data.method = methodName(request.method());
    // The path is decoded but the query stays encoded, so that an escaped `&` or `=` inside a
    // value is not taken for a separator when the query is split later.
    data.resource = request.url().path(QUrl::FullyDecoded);
    data.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
    for (const auto& [name, value] : request.headers()) data.headers.emplace_back(name.toLower(), value);
    data.body = request.body();
    data.clientAddress = request.remoteAddress().toString();
    return data;
}

HttpFront::HttpFront(RestState& rest, AsyncDbPool& restDb, DbPool& restHelpers, DbPool& authPool, RealtimeHub& realtime,
                     AuthSettings authSettings, HttpLimits limits, QObject* parent)
    : QAbstractHttpServer(parent), rest_(rest), restDb_(restDb), restHelpers_(restHelpers), authPool_(authPool),
      realtime_(realtime), authSettings_(std::move(authSettings)), limits_(limits)
{
    realtime_.setLimits(limits_);
    // Empties the queue on each signal, as more than one upgraded connection may be waiting.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) realtime_.accept(nextPendingWebSocketConnection());
    });
}

// Port 0 lets the system choose, and the return value is then the port it chose.
quint16 HttpFront::listen(const QHostAddress& address, quint16 port)
{
    // The guard gets its own copy of the keys, taken now; it uses them to refuse a request before
    // its body is read.
    auto admission = [keys = authSettings_.keys](const HttpRequestData& head) { return refusalBeforeBody(head, keys); };
    auto* server = new GuardedTcpServer(limits_, std::move(admission), this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    HttpRequestData data = requestData(request);
    if (isWebSocketUpgrade(data)) {
        // Returning true without writing hands the socket to the websocket side; false lets
        // missingHandler refuse it with the gateway's answer and close the connection.
        return data.resource == kRealtimeSocket && !checkApiKey(data, authSettings_.keys).has_value();
    }
    route(pendingFor(request, socket), std::move(data));
    return true;
}

// Gets the upgrades that handleRequest turned down: a bad key gives the 401, a good key on a path
// other than the websocket's gives the 404.
void HttpFront::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const HttpRequestData data = requestData(request);
    auto refusal = checkApiKey(data, authSettings_.keys);
    answer(pendingFor(request, socket), refusal ? *refusal : noRoute());
}

HttpFront::Pending HttpFront::pendingFor(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Pending pending;
    pending.socket = socket;
    // Numbers are handed out as requests arrive, starting at 0 like nextAnswer, and this order is
    // the one answer() keeps.
    pending.sequence = outboxOf(socket).nextRequest++;
    pending.method = methodName(request.method());
    // The query is left out, so a key sent as `apikey` does not reach the log line.
    pending.path = request.url().path();
    pending.started.start();
    return pending;
}

// The order of the tests matters: preflights carry no key and must pass before the key check, and
// function calls are judged by their token instead of a key.
void HttpFront::route(Pending pending, HttpRequestData data)
{
    if (data.method == "OPTIONS") return answer(std::move(pending), corsPreflight());
    if (data.body.size() > limits_.maxBodyBytes) return answer(std::move(pending), payloadTooLarge());
    const QString path = data.resource;

    if (path.startsWith(kFunctionsPrefix)) {
        // Services see the path without its prefix: "/functions/v1/hello" becomes "hello".
        data.resource = path.mid(kFunctionsPrefix.size());
        // The worker gets copies of the request and keys, since it runs on another thread.
        const ServerKeys keys = authSettings_.keys;
        return answerLater(std::move(pending), runGuarded(authPool_, [data = std::move(data), keys](PgConnection& db) {
                               return handleFunctionRequest(db, data, keys);
                           }));
    }
    const bool gated = path.startsWith(kAuthPrefix) || path.startsWith(kRestPrefix) || path.startsWith(kRealtimePrefix);
    if (!gated) return answer(std::move(pending), noRoute());
    if (auto refusal = checkApiKey(data, authSettings_.keys)) return answer(std::move(pending), *refusal);

    if (path.startsWith(kAuthPrefix)) {
        data.resource = path.mid(kAuthPrefix.size());
        // The settings are copied per request, so an issuer set later applies to the requests
        // after it.
        return answerLater(std::move(pending),
                           runGuarded(authPool_, [data = std::move(data), settings = authSettings_](PgConnection& db) {
                               return handleAuthRequest(db, data, settings);
                           }));
    }
    if (path.startsWith(kRestPrefix)) {
        // A bad token is answered here, before any database work starts.
        const RestAuth auth = resolveRestAuth(data, authSettings_.keys);
        if (auth.refusal) return answer(std::move(pending), *auth.refusal);
        data.resource = path.mid(kRestPrefix.size());
        answerWhenDone(std::move(pending),
                       handleRestRequest(rest_, restDb_, restHelpers_, std::move(data), *auth.context));
        return;
    }
    // The broadcast is answered in this same call. Other realtime paths, and a plain GET of the
    // websocket path, fall through to the 404.
    if (path == kRealtimeBroadcast && data.method == "POST") {
        const RestAuth auth = resolveRestAuth(data, authSettings_.keys);
        if (auth.refusal) return answer(std::move(pending), *auth.refusal);
        return answer(std::move(pending), realtime_.broadcastFromApi(data.body, auth.context->role));
    }
    answer(std::move(pending), noRoute());
}

void HttpFront::answerLater(Pending pending, QFuture<HttpReply> future)
{
    // Passing `this` as context brings the continuation back to this object's thread, the one
    // place where sockets and outboxes may be touched.
    future.then(this, [this, pending = std::move(pending)](const HttpReply& reply) mutable {
        answer(std::move(pending), reply);
    });
}

// The caller drops the returned task; the coroutine runs on regardless. It takes its arguments by
// value so that they live in its own frame across the wait.
QCoro::Task<> HttpFront::answerWhenDone(Pending pending, QCoro::Task<HttpReply> work)
{
    HttpReply reply;
    try {
        reply = co_await std::move(work);
    } catch (const std::exception&) {
        reply = unexpectedFailure();
    }
    answer(std::move(pending), std::move(reply));
}

void HttpFront::answer(Pending pending, HttpReply reply)
{
    // Errors need these headers too, or a browser hides the reply from the calling script.
    addCorsHeaders(reply);
    qInfo("%s %s %d %lld ms", pending.method.constData(), qPrintable(pending.path), reply.status,
          static_cast<long long>(pending.started.elapsed()));
    // The client may have gone while the database worked; its socket is gone with it.
    if (!pending.socket) return;
    // Pipelined requests are answered in the order they came (RFC 9112, 9.3.2), whichever
    // finished first; an answer waits until those before it went out.
    Outbox& outbox = outboxOf(pending.socket);
    // A HEAD answer must have no body, or the client would take it for the start of the next
    // answer.
    outbox.ready[pending.sequence] = serializeReply(reply, pending.method != "HEAD");
    // If request 1 finishes before request 0, it is stored and nothing is found under 0. When 0
    // arrives, the loop writes 0, then 1, and stops at 2.
    for (auto next = outbox.ready.find(outbox.nextAnswer); next != outbox.ready.end();
         next = outbox.ready.find(outbox.nextAnswer)) {
        // Status line, headers and body in one write: split writes leave the tail of an answer
        // waiting on the client's delayed acknowledgement.
        pending.socket->write(next->second);
        outbox.ready.erase(next);
        ++outbox.nextAnswer;
    }
}

HttpFront::Outbox& HttpFront::outboxOf(QTcpSocket* socket)
{
    const auto found = outboxes_.find(socket);
    if (found != outboxes_.end()) return found->second;
    // Connected once, when the entry is first made. The entry has to go with its socket: a new
    // socket at the same address would otherwise inherit old counters and its answers would never
    // match. The pointer serves only as a key here.
    connect(socket, &QObject::destroyed, this, [this, socket] { outboxes_.erase(socket); });
    return outboxes_[socket];
}

}  // namespace teq::server
