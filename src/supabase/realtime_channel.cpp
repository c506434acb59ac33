/*
 * Follows one table's live changes as a small state machine, while the client that owns the socket
 * does the sending, reconnecting and rejoining. subscribe() hands over to the client, which sends
 * joinPayload(). The answer comes back through handleMessage() to handleJoinReply(), and only a
 * reply that confirms the binding lets row changes through to postgresChange(). The client also
 * sets the state and join ref directly.
 */
#include "supabase/realtime_channel.h"

#include "supabase/log.h"
#include "supabase/realtime_client.h"

namespace supabase {

namespace {

constexpr int kJoinTimeoutMs = 10000;

}  // namespace

RealtimeChannel::RealtimeChannel(RealtimeClient* client, QString topic, QString table)
    : QObject(client), m_client(client), m_topic(std::move(topic)), m_table(std::move(table))
{
    m_joinTimer.setSingleShot(true);
    m_joinTimer.setInterval(kJoinTimeoutMs);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] { m_client->joinTimedOut(this); });
}

void RealtimeChannel::subscribe()
{
    // Set before join(): with the socket not open yet, the client joins later, and then only the
    // channels that carry this flag.
    m_wanted = true;
    m_client->join(this);
}

void RealtimeChannel::unsubscribe()
{
    m_wanted = false;
    m_joinTimer.stop();
    m_client->leave(this);
}

Row RealtimeChannel::joinPayload(const QString& accessToken) const
{
    return Row{
        {"config",
         {{"broadcast", {{"ack", false}, {"self", false}}},
          {"presence", {{"key", ""}}},
          {"postgres_changes", Row::array({{{"event", "*"}, {"schema", "public"}, {"table", m_table.toStdString()}}})},
          {"private", false}}},
        {"access_token", accessToken.toStdString()}};
}

void RealtimeChannel::handleMessage(const QString& event, const Row& payload, const QString& ref)
{
    if (event == QLatin1String("phx_reply")) {
        // Each join takes a new ref, so a late answer to an earlier join, or a reply to a token
        // push, does not match and is dropped.
        if (!m_joinRef.isEmpty() && ref == m_joinRef && m_state == State::Joining) handleJoinReply(payload);
        return;
    }
    if (event == QLatin1String("postgres_changes")) {
        if (m_state != State::Joined || !payload.is_object() || !payload.contains("data")) return;
        // A push that lists ids must name this channel's binding: with m_bindingId 7, ids [7, 9]
        // passes and [9] is dropped. Without an ids array the push goes through.
        const Row& ids = payload.value("ids", Row());
        if (ids.is_array() && m_bindingId >= 0 && std::find(ids.begin(), ids.end(), Row(m_bindingId)) == ids.end())
            return;
        emit postgresChange(payload["data"]);
        return;
    }
    if (event == QLatin1String("system")) {
        if (textOf(payload, "status") == QLatin1String("error")) emit channelError(textOf(payload, "message"));
        return;
    }
    if (event == QLatin1String("phx_error")) {
        m_client->channelErrored(this);
        return;
    }
    if (event == QLatin1String("phx_close")) {
        m_joinTimer.stop();
        m_state = State::Closed;
        emit closed();
    }
}

void RealtimeChannel::handleJoinReply(const Row& payload)
{
    m_joinTimer.stop();
    const Row response = payload.is_object() ? payload.value("response", Row::object()) : Row::object();
    if (textOf(payload, "status") != QLatin1String("ok")) {
        // No retry starts here: the channel stays Errored until a new access token or a reconnect
        // makes the client join it again.
        m_state = State::Errored;
        QString reason = textOf(response, "reason");
        if (reason.isEmpty()) reason = QStringLiteral("The live feed refused to join.");
        qCWarning(lcSupabase).noquote() << "Realtime join of" << m_topic << "refused:" << reason;
        emit channelError(reason);
        return;
    }
    const Row bindings = response.is_object() ? response.value("postgres_changes", Row()) : Row();
    const bool matches =
        bindings.is_array() && bindings.size() == 1 && textOf(bindings[0], "event") == QLatin1String("*")
        && textOf(bindings[0], "schema") == QLatin1String("public") && textOf(bindings[0], "table") == m_table
        && bindings[0].value("filter", Row()).is_null() && bindings[0].value("id", Row()).is_number_integer();
    if (!matches) {
        m_state = State::Errored;
        emit channelError(QStringLiteral("mismatch between server and client bindings for postgres changes"));
        return;
    }
    m_bindingId = bindings[0]["id"].get<qint64>();
    m_state = State::Joined;
    // State and binding id are set by now; the client may send a newer token before subscribed()
    // lets the owner act.
    m_client->channelJoined(this);
    emit subscribed();
}

}  // namespace supabase
