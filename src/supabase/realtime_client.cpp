/*
 * Keeps one WebSocket open while channels want it and carries the messages of all of them. join()
 * connects on demand and onConnected() joins every wanted channel, so a first start and a recovery
 * take the same path. An unanswered heartbeat or join aborts the socket; its loss ends in
 * onDisconnected(), which marks the channels and starts the reconnect timer. Incoming text finds
 * its channel by topic. m_connecting and m_connected keep a second attempt from starting beside
 * the first and the clean-up from running twice.
 */
#include "supabase/realtime_client.h"

#include "supabase/log.h"

#include <QNetworkRequest>
#include <QUrlQuery>

namespace supabase {

namespace {

constexpr int kHeartbeatMs = 25000;
constexpr int kRejoinAfterErrorMs = 1000;
constexpr int kReconnectDelaysMs[] = {1000, 2000, 5000, 10000};

}  // namespace

RealtimeClient::RealtimeClient(QUrl backendUrl, QString anonKey, QString clientInfo, QObject* parent)
    : QObject(parent), m_backendUrl(std::move(backendUrl)), m_anonKey(std::move(anonKey)),
      m_clientInfo(std::move(clientInfo))
{
    connect(&m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    // Watching the state covers a failed attempt as well as a lost link, since both end in
    // UnconnectedState.
    connect(&m_socket, &QWebSocket::stateChanged, this, &RealtimeClient::onStateChanged);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onTextMessage);
    m_heartbeatTimer.setInterval(kHeartbeatMs);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::sendHeartbeat);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::ensureConnected);
}

RealtimeClient::~RealtimeClient()
{
    // The socket outlives this body; keep its last signals away from a half-destroyed client.
    m_socket.disconnect(this);
    m_socket.abort();
}

QUrl RealtimeClient::socketUrl() const
{
    QUrl url = m_backendUrl;
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    // A path in the backend URL is kept: "/base" becomes "/base/realtime/v1/websocket", and an
    // empty path gives "/realtime/v1/websocket".
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(QString::fromLatin1(QUrl::toPercentEncoding(m_anonKey))),
                 QUrl::StrictMode);
    return url;
}

RealtimeChannel* RealtimeClient::channel(const QString& table)
{
    // The running number keeps topics apart when two channels follow the same table;
    // onTextMessage() delivers to the first channel whose topic matches.
    const QString topic = QStringLiteral("realtime:public:%1:%2").arg(table).arg(m_nextChannel++);
    auto* channel = new RealtimeChannel(this, topic, table);
    m_channels.append(channel);
    return channel;
}

void RealtimeClient::setAccessToken(QString token)
{
    if (token == m_accessToken) return;
    m_accessToken = std::move(token);
    if (!isOpen()) return;
    for (const auto& channel : std::as_const(m_channels)) {
        // A channel still Joining is passed over on purpose: its join carries the old token, and
        // channelJoined() sends the new one once the reply is in.
        if (!channel || !channel->m_wanted) continue;
        if (channel->state() == RealtimeChannel::State::Joined)
            sendAccessToken(channel);
        else if (channel->state() == RealtimeChannel::State::Errored
                 || channel->state() == RealtimeChannel::State::Closed)
            join(channel);  // e.g. refused for an expired token: a new token may be accepted
    }
}

QString RealtimeClient::accessTokenForJoin() const
{
    return m_accessToken.isEmpty() ? m_anonKey : m_accessToken;
}

void RealtimeClient::dropConnection()
{
    m_socket.abort();
}

bool RealtimeClient::anyChannelWanted() const
{
    for (const auto& channel : m_channels)
        if (channel && channel->m_wanted) return true;
    return false;
}

void RealtimeClient::ensureConnected()
{
    if (m_connecting || isOpen() || !anyChannelWanted()) return;
    // Set before the socket's state is checked: if the socket is still closing, onDisconnected()
    // finds this flag and schedules the reconnect, where with neither flag set it would return at
    // once.
    m_connecting = true;
    // Still closing from an earlier "no channels left": the reconnect follows that close.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) return;
    QNetworkRequest request(socketUrl());
    request.setRawHeader("apikey", m_anonKey.toUtf8());
    request.setRawHeader("X-Client-Info", m_clientInfo.toUtf8());
    m_socket.open(request);
}

void RealtimeClient::onConnected()
{
    m_connecting = false;
    m_connected = true;
    m_reconnectAttempt = 0;
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start();
    qCInfo(lcSupabase) << "Realtime connected";
    emit connectedChanged(true);
    for (const auto& channel : std::as_const(m_channels))
        if (channel && channel->m_wanted) join(channel);
}

void RealtimeClient::onStateChanged(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::UnconnectedState) onDisconnected();
}

void RealtimeClient::onDisconnected()
{
    if (!m_connected && !m_connecting) return;
    const bool wasConnected = m_connected;
    m_connected = false;
    m_connecting = false;
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.clear();
    for (const auto& channel : std::as_const(m_channels)) {
        if (!channel) continue;
        channel->m_joinTimer.stop();
        // m_wanted is left alone, so onConnected() joins these channels again. A channel that is
        // already Closed keeps its state.
        if (channel->state() != RealtimeChannel::State::Closed) channel->setState(RealtimeChannel::State::Errored);
    }
    if (wasConnected) {
        qCInfo(lcSupabase) << "Realtime disconnected";
        emit connectedChanged(false);
    }
    if (anyChannelWanted()) scheduleReconnect();
}

void RealtimeClient::scheduleReconnect()
{
    // The delay grows with each attempt and then stays at the last entry: attempts 0 to 3 wait 1,
    // 2, 5 and 10 seconds, and attempt 7 gives index min(7, 3) = 3, again 10 seconds.
    // onConnected() sets the count back to 0.
    const int index = std::min<int>(m_reconnectAttempt, std::size(kReconnectDelaysMs) - 1);
    ++m_reconnectAttempt;
    m_reconnectTimer.start(kReconnectDelaysMs[index]);
}

void RealtimeClient::onTextMessage(const QString& text)
{
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so is ignored on the next line.
    const Row message = Row::parse(text.toStdString(), nullptr, false);
    if (!message.is_object()) return;
    // A field that is absent, null or not a string reads as empty text.
    const auto field = [&message](const char* key) {
        const auto it = message.find(key);
        return it != message.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const QString topic = field("topic");
    const QString event = field("event");
    const QString ref = field("ref");
    const Row payload = message.value("payload", Row::object());
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat) m_pendingHeartbeat.clear();
        return;
    }
    for (const auto& channel : std::as_const(m_channels)) {
        if (channel && channel->topic() == topic) {
            channel->handleMessage(event, payload, ref);
            // Stop here: a slot run by handleMessage() may unsubscribe and so change m_channels,
            // and the loop must not go on over it.
            return;
        }
    }
}

void RealtimeClient::sendHeartbeat()
{
    if (!m_connected) return;
    // The last heartbeat has had a whole interval to be answered. One sent 25 seconds after
    // connecting and still open at 50 means a dead link, which the socket itself may not have
    // noticed.
    if (!m_pendingHeartbeat.isEmpty()) {
        qCWarning(lcSupabase) << "Realtime heartbeat not answered; reconnecting";
        m_socket.abort();
        return;
    }
    m_pendingHeartbeat = nextRef();
    push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), Row::object(), m_pendingHeartbeat);
}

void RealtimeClient::push(const QString& topic, const QString& event, Row payload, const QString& ref,
                          const QString& joinRef)
{
    Row message = {{"topic", topic.toStdString()},
                   {"event", event.toStdString()},
                   {"payload", std::move(payload)},
                   {"ref", ref.toStdString()}};
    if (!joinRef.isEmpty()) message["join_ref"] = joinRef.toStdString();
    m_socket.sendTextMessage(QString::fromStdString(message.dump()));
}

void RealtimeClient::join(RealtimeChannel* channel)
{
    // Nothing is queued for this channel: onConnected() goes through the wanted channels and calls
    // join() again.
    if (!isOpen()) {
        ensureConnected();
        return;
    }
    const QString ref = nextRef();
    channel->m_joinRef = ref;
    // Remembered so that channelJoined() can tell whether the token changed before the reply came.
    channel->m_joinToken = accessTokenForJoin();
    channel->setState(RealtimeChannel::State::Joining);
    channel->startJoinTimer();
    push(channel->topic(), QStringLiteral("phx_join"), channel->joinPayload(channel->m_joinToken), ref, ref);
}

void RealtimeClient::sendAccessToken(RealtimeChannel* channel)
{
    channel->m_joinToken = accessTokenForJoin();
    push(channel->topic(), QStringLiteral("access_token"), Row{{"access_token", channel->m_joinToken.toStdString()}},
         nextRef(), channel->m_joinRef);
}

void RealtimeClient::channelJoined(RealtimeChannel* channel)
{
    // The token changed while the join was on its way.
    if (channel->m_joinToken != accessTokenForJoin()) sendAccessToken(channel);
}

void RealtimeClient::leave(RealtimeChannel* channel)
{
    if (isOpen() && channel->state() != RealtimeChannel::State::Closed)
        push(channel->topic(), QStringLiteral("phx_leave"), Row::object(), nextRef(), channel->m_joinRef);
    channel->setState(RealtimeChannel::State::Leaving);
    forget(channel);
    // Not deleted at once, because unsubscribe() may be called from a slot of this channel's own
    // signal, with its handleMessage() still running.
    channel->deleteLater();
    closeWhenUnused();
}

void RealtimeClient::channelErrored(RealtimeChannel* channel)
{
    channel->setState(RealtimeChannel::State::Errored);
    // The channel may be gone, unsubscribed or already joining again when the second is over, for
    // instance after a reconnect, so all three are checked before the rejoin.
    QPointer<RealtimeChannel> guard(channel);
    QTimer::singleShot(kRejoinAfterErrorMs, this, [this, guard] {
        if (guard && guard->m_wanted && guard->state() == RealtimeChannel::State::Errored) join(guard);
    });
}

void RealtimeClient::joinTimedOut(RealtimeChannel* channel)
{
    qCWarning(lcSupabase).noquote() << "Realtime join of" << channel->topic() << "timed out; reconnecting";
    emit channel->channelError(QStringLiteral("Joining the live feed timed out."));
    // This drops the connection for every channel, not just the late one; onDisconnected() marks
    // them Errored and they are all joined again on the new socket.
    m_socket.abort();
}

void RealtimeClient::forget(RealtimeChannel* channel)
{
    // Entries whose channel was destroyed elsewhere go too, so that they don't keep the list from
    // becoming empty for closeWhenUnused().
    m_channels.removeIf([channel](const QPointer<RealtimeChannel>& c) { return !c || c == channel; });
}

void RealtimeClient::closeWhenUnused()
{
    if (!m_channels.isEmpty()) return;
    // A reconnect may be pending from an earlier loss. The close itself ends in onDisconnected(),
    // which schedules nothing unless a channel has been wanted again meanwhile.
    m_reconnectTimer.stop();
    m_heartbeatTimer.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.close();
}

}  // namespace supabase
