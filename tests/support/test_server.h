#pragma once
// Shared fixtures for tests that talk to the teq-server started by the CTest fixture.
// Plain HTTP on purpose: these helpers must not depend on the client library under test.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace teq::test {

struct ServerConfig {
    QUrl url;  // e.g. http://127.0.0.1:54321
    QString anonKey;
    QString serviceRoleKey;
};

// Reads $TEQ_TEST_SERVER_CONFIG (written by teq-server); QFAIL-style abort when missing.
const ServerConfig& server();

struct HttpResult {
    int status = 0;
    QByteArray body;
    nlohmann::ordered_json json() const;  // null when the body is not JSON
    QByteArray header(const QByteArray& name) const;
    QList<QPair<QByteArray, QByteArray>> headers;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Starts a request to the server at `base` on `network` with exactly `headers` (and a JSON
// Content-Type when there is a body), for requests that must be under way together; resultOf
// waits for it. `path` starts with '/', e.g. "/rest/v1/clients?select=*".
QNetworkReply* sendRequest(QNetworkAccessManager& network, const QUrl& base, const QByteArray& method,
                           const QString& path, const QByteArray& body, const HeaderList& headers);

// Waits for the request to finish (at most 60 s, in a nested event loop) and reads its answer.
HttpResult resultOf(QNetworkReply* reply);

// The headers of a caller holding `apikey`: the key, and it or `bearer` as the bearer token.
HeaderList keyHeaders(const QString& apikey, const QString& bearer = {});

// One blocking request with exactly the given headers (no apikey or Authorization added).
HttpResult rawRequestTo(const QUrl& base, const QByteArray& method, const QString& path, const QByteArray& body,
                        const HeaderList& headers);
HttpResult rawRequest(const QByteArray& method, const QString& path, const QByteArray& body, const HeaderList& headers);

// One blocking HTTP request against the test server (nested event loop; tests only).
// `bearer` empty → the anon key.
HttpResult request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                   const QString& bearer = {}, const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});

// Same with the service-role key (bypasses row-level security): for arranging fixtures.
HttpResult serviceRequest(const QByteArray& method, const QString& path, const QByteArray& body = {},
                          const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});

// A fresh address nobody used before in this server ("prefix-<random>@teq.test").
QString uniqueEmail(const QString& prefix = QStringLiteral("user"));

struct TestUser {
    QString id;
    QString email;
    QString password;
    QString accessToken;
    QString refreshToken;
};

// Approves the address, signs the account up and, when badge != 1, sets its badge.
TestUser createUser(int badge = 1, const QString& username = QStringLiteral("tester"));
void approveEmail(const QString& email);

// Inserts rows with the service-role key and returns them as stored.
nlohmann::ordered_json insertRows(const QString& table, const nlohmann::ordered_json& rows);

// Runs a coroutine to completion on the current thread's event loop. Unlike QCoro::waitFor,
// an exception thrown inside the task is caught and rethrown here instead of hanging.
template <typename T> T await(QCoro::Task<T> task);
void awaitVoid(QCoro::Task<> task);

// Spins the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace teq::test

#include "test_server_await.h"
