#pragma once
// One Phoenix channel with a postgres_changes binding for one table.

#include "supabase/types.h"

#include <QObject>
#include <QTimer>

namespace supabase {

class RealtimeClient;

class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Joining, Joined, Errored, Leaving };

    QString topic() const { return m_topic; }
    QString table() const { return m_table; }
    State state() const { return m_state; }

    // Joins now, or as soon as the socket is open; rejoins by itself after a reconnect.
    void subscribe();
    // Sends phx_leave; the channel is then removed from its client and deleted later.
    void unsubscribe();

signals:
    // Every successful join reply: the first one and each rejoin after a reconnect.
    void subscribed();
    // `data` of a postgres_changes push: {schema, table, commit_timestamp, type, record, …}.
    void postgresChange(const supabase::Row& data);
    void channelError(const QString& message);
    void closed();

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient* client, QString topic, QString table);

    Row joinPayload(const QString& accessToken) const;
    void handleMessage(const QString& event, const Row& payload, const QString& ref);
    void handleJoinReply(const Row& payload);
    void setState(State state) { m_state = state; }
    void startJoinTimer() { m_joinTimer.start(); }

    RealtimeClient* m_client;
    QString m_topic;
    QString m_table;
    State m_state = State::Closed;
    bool m_wanted = false;  // the owner wants it joined
    QString m_joinRef;
    QString m_joinToken;  // the token the last join carried
    qint64 m_bindingId = -1;
    QTimer m_joinTimer;  // a join with no reply in time is retried on a fresh socket
};

}  // namespace supabase
