/*
 * Holds the signed-in session and keeps its copies in step: m_session in memory, the file behind
 * m_store and the Bearer token in the transport. Sign-in, sign-up and a successful refresh go
 * through setSession, sign-out and a refused refresh through dropSession, so listeners hear of a
 * change after all three copies have it. The timer, ensureFreshSession and restoreSession lead to
 * refreshSession, which lets one refresh run at a time. Because a co_await lets other calls change
 * m_session, code that resumes compares the refresh token or reads the member again.
 */
#include "supabase/gotrue_client.h"

#include "supabase/detached_task.h"
#include "supabase/exceptions.h"
#include "supabase/http_transport.h"
#include "supabase/log.h"

#include <QDateTime>
#include <qcoro/qcorosignal.h>

namespace supabase {

namespace {

constexpr int kRefreshTickMs = 10000;  // how often the session's expiry is looked at
constexpr char kApiVersion[] = "2024-01-01";

QString stringField(const Row& body, const char* key)
{
    // A field that is absent, of another type or empty comes out as an empty string, so callers
    // need to test isEmpty() alone.
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Both error shapes of the auth service plus the OAuth one; the message is the service's text.
AuthException authError(const HttpReply& reply)
{
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which fails
    // is_object() and is then tried as plain text.
    const Row body = Row::parse(reply.body.toStdString(), nullptr, false);
    QString message;
    QString code;
    if (body.is_object()) {
        for (const char* key : {"msg", "message", "error_description", "error"}) {
            message = stringField(body, key);
            if (!message.isEmpty()) break;
        }
        // ISO dates sort as text, so comparing the bytes is enough. Without the header the value
        // is empty and sorts lower, which selects `error_code` first.
        const bool currentShape = reply.header("X-Supabase-Api-Version") >= kApiVersion;
        code = currentShape ? stringField(body, "code") : stringField(body, "error_code");
        if (code.isEmpty()) code = stringField(body, "error_code");
        if (code.isEmpty()) code = stringField(body, "code");
        // An OAuth body such as {"error":"invalid_grant","error_description":"Bad token"} gets its
        // code here: the description has already become the message.
        if (code.isEmpty()) code = stringField(body, "error");
    } else if (!reply.body.trimmed().isEmpty() && reply.body.size() < 500) {
        // Up to 499 bytes of plain text serve as the message; a longer body, such as a whole HTML
        // page, gives way to the status text below.
        message = QString::fromUtf8(reply.body).trimmed();
    }
    if (message.isEmpty()) message = QStringLiteral("The sign-in service answered with status %1.").arg(reply.status);
    return AuthException(message, code, reply.status);
}

// A refusal that means the session is gone for good (not a passing server or network fault).
bool isRefusal(const AuthException& error)
{
    // 400 and 403 count, 503 does not, nor does 429, which asks for a pause. The 200 of an
    // unreadable session falls outside too, so refreshSession keeps the old session then.
    return error.status >= 400 && error.status < 500 && error.status != 429;
}

Session sessionFromReply(const HttpReply& reply)
{
    try {
        return sessionFromJson(Row::parse(reply.body.toStdString()));
    } catch (const std::exception&) {
        throw AuthException(QStringLiteral("The sign-in service sent an unreadable session."), QString(), reply.status);
    }
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// The file name is read from m_options, as `options` has been moved from by then; this relies on
// m_options being declared before m_store.
GoTrueClient::GoTrueClient(HttpTransport* transport, ClientOptions options, QObject* parent)
    : QObject(parent), m_transport(transport), m_options(std::move(options)), m_store(m_options.sessionFile)
{
    m_refreshTimer.setInterval(kRefreshTickMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        // Without the m_refreshing test, each tick during a slow refresh would add one more waiter
        // to refreshSession.
        if (m_session && !m_refreshing && expiresWithinMargin(*m_session))
            detail::runDetached(refreshOnTimer(), QStringLiteral("Automatic session refresh"));
    });
}

QCoro::Task<HttpReply> GoTrueClient::post(QString path, Row body, QString bearer)
{
    HttpRequest request;
    request.method = "POST";
    // serviceUrl takes a bare path, in which a `?` would be escaped, so the query is split off:
    // "token?grant_type=password" gives the path auth/v1/token and the query grant_type=password.
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    request.url = m_transport->serviceUrl(QStringLiteral("auth/v1/") + path.left(query));
    if (query >= 0) request.url.setQuery(path.mid(query + 1));
    // This Authorization replaces the transport's default, so a sign-in or refresh does not go out
    // under an expired access token.
    request.headers = {{"X-Supabase-Api-Version", QByteArray(kApiVersion)},
                       {"Authorization", "Bearer " + bearer.toUtf8()}};
    if (!body.is_null()) {
        request.hasBody = true;
        request.body = QByteArray::fromStdString(body.dump());
    }
    co_return co_await m_transport->send(std::move(request));
}

QCoro::Task<Session> GoTrueClient::signInWithPassword(QString email, QString password)
{
    // Only the email is trimmed; spaces at the ends of a password belong to it.
    const Row body = {{"email", utf8(email.trimmed())}, {"password", utf8(password)}};
    const HttpReply reply = co_await post(QStringLiteral("token?grant_type=password"), body, m_transport->anonKey());
    if (!reply.isSuccess()) throw authError(reply);
    Session session = sessionFromReply(reply);
    setSession(session, AuthChangeEvent::SignedIn);
    co_return session;
}

QCoro::Task<std::optional<Session>> GoTrueClient::signUp(QString email, QString password, Row data)
{
    const Row body = {{"email", utf8(email.trimmed())},
                      {"password", utf8(password)},
                      {"data", data.is_null() ? Row::object() : data}};
    const HttpReply reply = co_await post(QStringLiteral("signup"), body, m_transport->anonKey());
    if (!reply.isSuccess()) throw authError(reply);
    const Row json = Row::parse(reply.body.toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("access_token")) co_return std::nullopt;  // to confirm
    Session session = sessionFromReply(reply);
    setSession(session, AuthChangeEvent::SignedIn);
    co_return session;
}

QCoro::Task<> GoTrueClient::signOut()
{
    // Copied before dropSession clears m_session, since the logout request needs the old access
    // token as its Bearer.
    const std::optional<Session> ended = m_session;
    if (!ended) {
        // A file may remain that was never restored into memory, so it goes even when no session
        // is current.
        m_store.remove();
        co_return;
    }
    dropSession();
    // The session is already forgotten here; the service is only told so that it can revoke
    // it. Its refusal (token already invalid) or absence changes nothing for the user.
    try {
        const HttpReply reply = co_await post(QStringLiteral("logout?scope=local"), Row(), ended->accessToken);
        if (!reply.isSuccess() && reply.status != 401 && reply.status != 403 && reply.status != 404)
            qCWarning(lcSupabase).noquote() << "Sign-out was not confirmed by the server:" << authError(reply).message;
    } catch (const NetworkException& error) {
        qCWarning(lcSupabase).noquote() << "Sign-out could not reach the server:" << error.message;
    }
}

QCoro::Task<Session> GoTrueClient::requestRefresh(QString refreshToken)
{
    const Row body = {{"refresh_token", utf8(refreshToken)}};
    const HttpReply reply =
        co_await post(QStringLiteral("token?grant_type=refresh_token"), body, m_transport->anonKey());
    if (!reply.isSuccess()) throw authError(reply);
    co_return sessionFromReply(reply);
}

QCoro::Task<Session> GoTrueClient::refreshSession()
{
    // A second caller waits for the running refresh instead of sending the same refresh token
    // again. It then gets whatever session is current, or an exception when none is left.
    if (m_refreshing) {
        co_await qCoro(this, &GoTrueClient::refreshFinished);
        if (!m_session)
            throw AuthException(QStringLiteral("Auth session missing!"), QStringLiteral("session_not_found"), 0);
        co_return *m_session;
    }
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), QStringLiteral("session_not_found"), 0);
    // Kept for comparison after the co_await: a different token in m_session then means that
    // someone signed in anew meanwhile.
    const QString refreshToken = m_session->refreshToken;
    m_refreshing = true;
    std::optional<Session> fresh;
    // The failure is held back rather than thrown at once, so that the flag is cleared and the
    // waiters are woken first.
    std::exception_ptr failure;
    try {
        fresh = co_await requestRefresh(refreshToken);
    } catch (const AuthException& error) {
        failure = std::current_exception();
        // A refusal of the old token must not end a session that has replaced it.
        const bool stillSame = m_session && m_session->refreshToken == refreshToken;
        if (isRefusal(error) && stillSame) {
            qCInfo(lcSupabase).noquote() << "The kept session was refused:" << error.message;
            dropSession();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on success and failure alike; left set, later callers would wait for a signal that
    // no refresh is going to send.
    m_refreshing = false;
    // Signed out (or in anew) while the refresh ran: that newer state wins.
    if (fresh && m_session && m_session->refreshToken == refreshToken)
        setSession(*fresh, AuthChangeEvent::TokenRefreshed);
    // Emitted after setSession or dropSession because the waiters read m_session as soon as they
    // resume.
    emit refreshFinished();
    if (failure) std::rethrow_exception(failure);
    co_return *fresh;
}

QCoro::Task<> GoTrueClient::refreshOnTimer()
{
    co_await refreshSession();
}

QCoro::Task<> GoTrueClient::ensureFreshSession()
{
    if (!m_session || !expiresWithinMargin(*m_session)) co_return;
    try {
        // A refused refresh has already dropped the session by the time it is caught here, so the
        // request goes out with the anonymous key; after a network fault the old token stays.
        co_await refreshSession();
    } catch (const std::exception& error) {
        qCWarning(lcSupabase).noquote() << "Session refresh before a request failed:"
                                        << QString::fromUtf8(error.what());
    }
}

QCoro::Task<> GoTrueClient::restoreSession()
{
    const std::optional<Session> kept = m_store.load();
    if (!kept) {
        emit authStateChanged(AuthChangeEvent::InitialSession);
        co_return;
    }
    // Set directly instead of through setSession: the file already holds this session, and a
    // restore is not to be announced as a sign-in.
    m_session = kept;
    m_transport->setAccessToken(kept->accessToken);
    if (expiresWithinMargin(*kept)) {
        try {
            co_await refreshSession();
        } catch (const NetworkException& error) {
            // Offline at start: keep the session and its file; the timer retries.
            qCWarning(lcSupabase).noquote() << "Could not refresh the kept session:" << error.message;
        } catch (const AuthException& error) {
            qCWarning(lcSupabase).noquote() << "Could not refresh the kept session:" << error.message;
        }
    }
    // Looks at m_session, not `kept`, as the refresh may have replaced or dropped it.
    if (m_session) {
        emit accessTokenChanged(m_session->accessToken);
        m_refreshTimer.start();
    }
    emit authStateChanged(AuthChangeEvent::InitialSession);
}

std::optional<User> GoTrueClient::currentUser() const
{
    if (!m_session) return std::nullopt;
    return m_session->user;
}

std::optional<Session> GoTrueClient::currentSession() const
{
    return m_session;
}

void GoTrueClient::setSession(Session session, AuthChangeEvent event)
{
    m_session = std::move(session);
    m_store.save(*m_session);
    // The transport gets the token before the signals go out, so a slot that sends a request at
    // once uses the new one.
    m_transport->setAccessToken(m_session->accessToken);
    m_refreshTimer.start();
    emit accessTokenChanged(m_session->accessToken);
    emit authStateChanged(event);
}

void GoTrueClient::dropSession()
{
    m_session.reset();
    m_store.remove();
    m_refreshTimer.stop();
    m_transport->setAccessToken(QString());
    emit accessTokenChanged(QString());
    emit authStateChanged(AuthChangeEvent::SignedOut);
}

bool GoTrueClient::expiresWithinMargin(const Session& session) const
{
    // With a margin of 60 s and expiry at 1000, time 939 gives 61 and false, 940 gives 60 and
    // true; an expired session gives a negative number and true. As the timer looks every 10 s,
    // its refresh may start that much after the margin is reached.
    return session.expiresAt - QDateTime::currentSecsSinceEpoch() <= m_options.refreshMarginSeconds;
}

}  // namespace supabase
