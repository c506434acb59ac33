/*
 * Lets tests call asynchronous code as plain blocking functions, and prepares backend data with
 * raw HTTP requests that don't go through the client under test. Both kinds of waiting spin a
 * nested event loop with a time limit, so a Qt application object must exist first. Requests pass
 * down through layers: the key headers are added first, then the configured server address, then
 * the request is sent and its reply collected into a plain result. The setup helpers build on
 * these and end the program on an unexpected status, while the request helpers hand the status
 * back to the test.
 */
#include "test_server.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace teq::test {

namespace detail {

// Both parameters are taken by value so they live in the coroutine frame. The state is shared
// because this coroutine can still be suspended when the waiter has given up.
QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<AwaitState> state)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Kept rather than thrown on, so finish() is reached on failure too and the waiter can
        // rethrow it on the test's own stack.
        state->error = std::current_exception();
    }
    state->finish();
}

void waitUntilFinished(AwaitState& state, const char* caller)
{
    // A task that never suspended is done by now. Entering the loop then would leave nothing to
    // quit it before the 120 s limit.
    if (!state.done) {
        QEventLoop loop;
        state.loop = &loop;
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Checked before `done`, so a failed task surfaces as its own exception type, which tests
    // match on.
    if (state.error) std::rethrow_exception(state.error);
    if (!state.done) throw std::runtime_error(std::string(caller) + ": task did not finish within 120 s");
}

}  // namespace detail

void awaitVoid(QCoro::Task<> task)
{
    auto state = std::make_shared<detail::AwaitState>();
    // QCoro tasks start eagerly: this call runs the task up to its first suspension, or to its
    // end, before any waiting begins.
    auto runner = detail::captureVoid(std::move(task), state);
    detail::waitUntilFinished(*state, "teq::test::awaitVoid");
}

const ServerConfig& server()
{
    // Read on the first call and kept for the rest of the program, so later changes to the
    // variable or the file have no effect.
    static const ServerConfig config = [] {
        const char* path = std::getenv("TEQ_TEST_SERVER_CONFIG");
        if (!path)
            qFatal(
                "TEQ_TEST_SERVER_CONFIG is not set; run the test through ctest (a test labelled pure gets no server)");
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", path);
        const auto json = nlohmann::json::parse(file.readAll().toStdString());
        ServerConfig c;
        c.url = QUrl(QString::fromStdString(json.at("url").get<std::string>()));
        c.anonKey = QString::fromStdString(json.at("anon_key").get<std::string>());
        c.serviceRoleKey = QString::fromStdString(json.at("service_role_key").get<std::string>());
        return c;
    }();
    return config;
}

nlohmann::ordered_json HttpResult::json() const
{
    // With exceptions turned off, a body that isn't JSON, such as an empty one, is marked
    // discarded and becomes a null value here instead of a throw.
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false).is_discarded()
               ? nlohmann::ordered_json()
               : nlohmann::ordered_json::parse(body.toStdString());
}

QByteArray HttpResult::header(const QByteArray& name) const
{
    // Header names compare without case, and the first match wins. An absent header and an empty
    // one both give an empty result.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QNetworkReply* sendRequest(QNetworkAccessManager& network, const QUrl& base, const QByteArray& method,
                           const QString& path, const QByteArray& body, const HeaderList& headers)
{
    // Joined as text, not resolved as a relative URL, so `path` brings its own leading slash and
    // may carry a query.
    QNetworkRequest req(QUrl(base.toString() + path));
    // Set before the caller's headers, so a Content-Type among those replaces it.
    if (!body.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [key, value] : headers) req.setRawHeader(key, value);
    return network.sendCustomRequest(req, method, body);
}

HttpResult resultOf(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // A reply that has already finished won't signal again, and the loop would sit out the full 60
    // s.
    if (!reply->isFinished()) loop.exec();
    HttpResult result;
    // Without an HTTP answer the attribute is invalid and converts to 0, so status 0 means a
    // failed connection or a timeout.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) result.headers.append(pair);
    // The reply is given up here; callers keep only the copied result.
    reply->deleteLater();
    return result;
}

HeaderList keyHeaders(const QString& apikey, const QString& bearer)
{
    // With no bearer the API key serves as both: key "k" alone gives "Bearer k".
    return {{"apikey", apikey.toUtf8()}, {"Authorization", "Bearer " + (bearer.isEmpty() ? apikey : bearer).toUtf8()}};
}

HttpResult rawRequestTo(const QUrl& base, const QByteArray& method, const QString& path, const QByteArray& body,
                        const HeaderList& headers)
{
    static QNetworkAccessManager network;
    return resultOf(sendRequest(network, base, method, path, body, headers));
}

HttpResult rawRequest(const QByteArray& method, const QString& path, const QByteArray& body, const HeaderList& headers)
{
    return rawRequestTo(server().url, method, path, body, headers);
}

HttpResult request(const QByteArray& method, const QString& path, const QByteArray& body, const QString& bearer,
                   const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    // Extra headers come last, so one that repeats a key header's name overrides it.
    return rawRequest(method, path, body, keyHeaders(server().anonKey, bearer) + extraHeaders);
}

HttpResult serviceRequest(const QByteArray& method, const QString& path, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    return rawRequest(method, path, body, keyHeaders(server().serviceRoleKey) + extraHeaders);
}

QString uniqueEmail(const QString& prefix)
{
    // 64 random bits as 16 zero-padded hex digits, so 255 becomes 00000000000000ff. This keeps
    // users of different tests apart on a shared server.
    return QStringLiteral("%1-%2@teq.test")
        .arg(prefix)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

void approveEmail(const QString& email)
{
    nlohmann::ordered_json row = {{"email", email.toStdString()}};
    const auto result = serviceRequest("POST", "/rest/v1/approved_emails", QByteArray::fromStdString(row.dump()));
    if (result.status != 201)
        qFatal("approving %s failed: %d %s", qPrintable(email), result.status, result.body.constData());
}

// The order matters: the address is approved before signup, and the profile is patched only once
// signup has returned the user's id.
TestUser createUser(int badge, const QString& username)
{
    TestUser user;
    user.email = uniqueEmail(username);
    user.password = QStringLiteral("pw-") + QString::number(QRandomGenerator::global()->generate(), 16);
    approveEmail(user.email);
    nlohmann::ordered_json body = {{"email", user.email.toStdString()},
                                   {"password", user.password.toStdString()},
                                   {"data", {{"username", username.toStdString()}}}};
    const auto result = request("POST", "/auth/v1/signup", QByteArray::fromStdString(body.dump()), {},
                                {{"X-Supabase-Api-Version", "2024-01-01"}});
    if (result.status != 200) qFatal("signup failed: %d %s", result.status, result.body.constData());
    const auto session = result.json();
    user.id = QString::fromStdString(session["user"]["id"].get<std::string>());
    user.accessToken = QString::fromStdString(session["access_token"].get<std::string>());
    user.refreshToken = QString::fromStdString(session["refresh_token"].get<std::string>());
    // A badge of 1 is taken to be what a new profile already has, so only other values cost a
    // second request.
    if (badge != 1) {
        nlohmann::ordered_json patch = {{"badge", badge}};
        const auto updated =
            serviceRequest("PATCH", "/rest/v1/profiles?id=eq." + user.id, QByteArray::fromStdString(patch.dump()));
        if (updated.status != 204) qFatal("setting badge failed: %d %s", updated.status, updated.body.constData());
    }
    return user;
}

nlohmann::ordered_json insertRows(const QString& table, const nlohmann::ordered_json& rows)
{
    // The Prefer header makes PostgREST send back the stored rows, including columns the database
    // filled in. Without it the body would be empty and the result null.
    const auto result = serviceRequest("POST", "/rest/v1/" + table, QByteArray::fromStdString(rows.dump()),
                                       {{"Prefer", "return=representation"}});
    if (result.status != 201)
        qFatal("insert into %s failed: %d %s", qPrintable(table), result.status, result.body.constData());
    return result.json();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Events keep being processed between checks, so the condition may depend on signals or
    // replies. Returns false if it still doesn't hold at the timeout.
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace teq::test
