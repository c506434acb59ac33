#pragma once
// Realtime over one websocket, Phoenix protocol vsn 1.0.0: heartbeat every 25 s, reconnect
// with backoff 1/2/5/10 s, channels rejoined after a reconnect, access token pushed on change.

#include "supabase/realtime_channel.h"
#include "supabase/types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace supabase {

class RealtimeClient : public QObject {
    Q_OBJECT
public:
    RealtimeClient(QUrl backendUrl, QString anonKey, QString clientInfo, QObject* parent = nullptr);
    ~RealtimeClient() override;

    // A new channel on topic realtime:public:<table>:<n> bound to all changes of the table.
    RealtimeChannel* channel(const QString& table);

    // The token channels join with (empty → the anonymous key); joined channels are told.
    void setAccessToken(QString token);
    bool isConnected() const { return m_connected; }

    // Cuts the connection abruptly, as a network failure would; reconnects as after one.
    void dropConnection();

signals:
    void connectedChanged(bool connected);

private:
    friend class RealtimeChannel;

    QUrl socketUrl() const;
    bool isOpen() const { return m_connected && m_socket.state() == QAbstractSocket::ConnectedState; }
    bool anyChannelWanted() const;
    void ensureConnected();
    void onConnected();
    void onStateChanged(QAbstractSocket::SocketState state);
    void onDisconnected();
    void onTextMessage(const QString& text);
    void sendHeartbeat();
    void scheduleReconnect();
    void closeWhenUnused();
    void join(RealtimeChannel* channel);
    void leave(RealtimeChannel* channel);
    void channelErrored(RealtimeChannel* channel);
    void joinTimedOut(RealtimeChannel* channel);
    void channelJoined(RealtimeChannel* channel);
    void sendAccessToken(RealtimeChannel* channel);
    void forget(RealtimeChannel* channel);
    QString nextRef() { return QString::number(++m_nextRef); }
    void push(const QString& topic, const QString& event, Row payload, const QString& ref, const QString& joinRef = {});
    QString accessTokenForJoin() const;

    QUrl m_backendUrl;
    QString m_anonKey;
    QString m_clientInfo;
    QString m_accessToken;
    QWebSocket m_socket;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    QList<QPointer<RealtimeChannel>> m_channels;
    QString m_pendingHeartbeat;
    int m_reconnectAttempt = 0;
    int m_nextRef = 0;
    int m_nextChannel = 0;
    bool m_connected = false;
    bool m_connecting = false;
};

}  // namespace supabase
