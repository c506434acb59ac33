#pragma once
// Whether the backend was last found reachable, kept beside the transport that found out: false
// from a request that could not reach it at all (refused, host not found, timed out, connection
// lost) until the backend answers again.

#include <QObject>

namespace supabase {

class HttpTransport;

class ServerReachability : public QObject {
    Q_OBJECT
public:
    // The one of this transport, made on first use and owned by it.
    static ServerReachability& of(HttpTransport& transport);

    bool isReachable() const { return m_reachable; }  // true until a request finds otherwise
    void noteAnswered() { setReachable(true); }  // any answer, whatever its status
    void noteUnreachable() { setReachable(false); }

signals:
    void reachableChanged(bool reachable);

private:
    explicit ServerReachability(QObject* owner) : QObject(owner) { }
    void setReachable(bool reachable);

    bool m_reachable = true;
};

}  // namespace supabase
