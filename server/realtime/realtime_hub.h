#pragma once
// The realtime endpoint (/realtime/v1/websocket): Phoenix channels with postgres_changes
// subscriptions, broadcast between the clients of a topic (also from the HTTP endpoint
// /realtime/v1/api/broadcast) and presence. Sockets live on the event loop; changes are fanned out on `changePool` in
// batches, several at once, and delivered in commit order. The backlog is bounded: a subscriber
// that cannot keep up, or all of them when the feed runs too far ahead, are told so on their
// channels (which they join again) instead of the server holding ever more.

#include "auth/server_keys.h"
#include "db/db_pool.h"
#include "http/http_limits.h"
#include "http/http_types.h"
#include "realtime/change_subscription.h"
#include "realtime/phoenix_frame.h"

#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <deque>
#include <map>
#include <memory>

namespace teq::server {

class RealtimeHub : public QObject {
    Q_OBJECT
public:
    // Threads `changePool` should have: batches of changes run side by side.
    static constexpr int kChangeWorkers = 3;

    RealtimeHub(DbPool& changePool, ServerKeys keys, QObject* parent = nullptr);
    ~RealtimeHub() override;

    void setLimits(const HttpLimits& limits) { limits_ = limits; }

    // Takes a socket whose upgrade request carried a valid API key.
    void accept(std::unique_ptr<QWebSocket> socket);

    // Fans out one change of the feed (its id from the notification).
    void dispatch(qint64 changeId);
    // Picks up changes left in the feed (after the listener reconnected).
    void dispatchBacklog();

    // Closes every socket with "going away", which clients answer by reconnecting.
    void closeAll();

    // POST /realtime/v1/api/broadcast: `{"messages": [{topic, event, payload, private}]}` from a
    // caller with `role` (its verified token's). 202 once sent to the topics' subscribers.
    HttpReply broadcastFromApi(const QByteArray& body, const std::string& role);

private:
    struct Channel {
        std::string joinRef;
        std::string role;
        std::string claimsJson;
        std::string token;
        long long expiresAt = 0;
        std::vector<ChangeBinding> bindings;
        bool isPrivate = false;  // only callers with a signed-in token; apart from the public topic
        bool broadcastSelf = false;  // the sender gets its own broadcasts too
        bool broadcastAck = false;  // a broadcast is answered once sent
        std::string presenceKey;
        nlohmann::ordered_json presence;  // the tracked state with its phx_ref; null when none
    };
    struct Client {
        QWebSocket* socket = nullptr;
        bool arrayFraming = false;
        std::string socketToken;
        std::map<std::string, Channel> channels;
        qint64 unsentBytes = 0;  // handed to the socket, not yet written to the network
    };
    using Subscriptions = std::shared_ptr<const std::vector<ChannelSubscription>>;

    void receive(quint64 clientId, const QString& text);
    void join(Client& client, const PhoenixMessage& message);
    void leave(Client& client, const PhoenixMessage& message);
    void updateToken(Client& client, const PhoenixMessage& message);
    void broadcast(Client& client, const PhoenixMessage& message);
    void presence(Client& client, const PhoenixMessage& message);
    // Sends `event` with `payload` to every channel of `topic` with that privacy but `except`'s.
    void sendToTopic(const std::string& topic, bool isPrivate, const std::string& event,
                     const nlohmann::ordered_json& payload, const Channel* except = nullptr);
    nlohmann::ordered_json presenceState(const std::string& topic, bool isPrivate) const;
    // Tells the topic that `channel`'s presence left, as a presence_diff.
    void presenceLeft(const std::string& topic, Channel& channel);
    void send(Client& client, PhoenixMessage message);
    void reply(Client& client, const PhoenixMessage& to, const std::string& status,
               const nlohmann::ordered_json& response);
    void closeChannel(Client& client, const std::string& topic, const std::string& joinRef);
    void startBatches();
    void batchDone(quint64 batch, std::vector<ChangeDelivery> deliveries);
    void deliver(const std::vector<ChangeDelivery>& deliveries);
    // Ends the subscriptions that fell behind, telling their clients on each channel.
    void fallBehind(Client& client);
    void dropBacklog();
    // The subscriptions as the workers read them, rebuilt only after they changed.
    Subscriptions subscriptions();
    void subscriptionsChanged() { subscriptions_.reset(); }

    DbPool& changePool_;
    ServerKeys keys_;
    HttpLimits limits_;
    std::map<quint64, Client> clients_;
    quint64 nextClientId_ = 1;
    quint64 nextPresenceRef_ = 1;
    QTimer pruneTimer_;
    Subscriptions subscriptions_;
    std::deque<qint64> waiting_;  // changes not yet handed to a worker, in commit order
    int batchesRunning_ = 0;
    quint64 nextBatch_ = 0;
    quint64 nextDelivered_ = 0;
    std::map<quint64, std::vector<ChangeDelivery>> finished_;  // batches done ahead of an earlier one
};

}  // namespace teq::server
