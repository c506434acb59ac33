#pragma once
// Accounts: sign-in, sign-up, sign-out, the current session, its file and its refresh.

#include "supabase/session_store.h"
#include "supabase/types.h"

#include <QObject>
#include <QTimer>
#include <optional>
#include <qcoro/qcorotask.h>

namespace supabase {

class HttpTransport;
struct HttpReply;

class GoTrueClient : public QObject {
    Q_OBJECT
public:
    GoTrueClient(HttpTransport* transport, ClientOptions options, QObject* parent = nullptr);

    // Throws AuthException with the service's message (e.g. "Invalid login credentials").
    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // `data` becomes the user's metadata. A session comes back only when the account needs no
    // confirmation; it then becomes current.
    QCoro::Task<std::optional<Session>> signUp(QString email, QString password, Row data = Row::object());
    // Forgets the session here (file included) whatever the service answers.
    QCoro::Task<> signOut();
    // Trades the refresh token for a new session. A refused refresh signs out and throws.
    QCoro::Task<Session> refreshSession();

    std::optional<User> currentUser() const;
    std::optional<Session> currentSession() const;

    // Restores the kept session (refreshing it when it is about to expire). Run once at start.
    QCoro::Task<> restoreSession();
    // Refreshes first when the current session has expired (or is about to); never throws for
    // a failed refresh — the request then goes out with what there is.
    QCoro::Task<> ensureFreshSession();

signals:
    void authStateChanged(supabase::AuthChangeEvent event);
    // The Bearer token for every request and the realtime channels; empty → anonymous key.
    void accessTokenChanged(const QString& token);
    // A refresh ended (either way); lets concurrent callers share one refresh.
    void refreshFinished();

private:
    QCoro::Task<Session> requestRefresh(QString refreshToken);
    QCoro::Task<> refreshOnTimer();
    QCoro::Task<HttpReply> post(QString path, Row body, QString bearer);
    void setSession(Session session, AuthChangeEvent event);
    void dropSession();
    bool expiresWithinMargin(const Session& session) const;

    HttpTransport* m_transport;
    ClientOptions m_options;
    SessionStore m_store;
    std::optional<Session> m_session;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
};

}  // namespace supabase
