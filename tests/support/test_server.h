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

namespace teq::test {

struct ServerConfig {
    QUrl url;              // e.g. http://127.0.0.1:54321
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

// One blocking HTTP request against the test server (nested event loop; tests only).
// `path` starts with '/', e.g. "/rest/v1/clients?select=*". `bearer` empty → the anon key.
HttpResult request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                   const QString& bearer = {},
                   const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});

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
template <typename T>
T await(QCoro::Task<T> task);
void awaitVoid(QCoro::Task<> task);

// Spins the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace teq::test

#include "test_server_await.h"
