#pragma once
// The realtime endpoint (/realtime/v1/websocket): Phoenix channels with postgres_changes
// subscriptions. Sockets live on the event loop; database work runs on `changePool`, one
// change at a time so that events keep commit order.

#include "app/server_keys.h"
#include "db/db_pool.h"
#include "http/http_limits.h"
#include "realtime/change_subscription.h"
#include "realtime/phoenix_frame.h"

#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <map>
#include <memory>

namespace teq::server {

class RealtimeHub : public QObject {
    Q_OBJECT
public:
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

private:
    struct Channel {
        std::string joinRef;
        std::string role;
        std::string claimsJson;
        std::string token;
        long long expiresAt = 0;
        std::vector<ChangeBinding> bindings;
    };
    struct Client {
        QWebSocket* socket = nullptr;
        bool arrayFraming = false;
        std::string socketToken;
        std::map<std::string, Channel> channels;
    };

    void receive(quint64 clientId, const QString& text);
    void join(Client& client, const PhoenixMessage& message);
    void leave(Client& client, const PhoenixMessage& message);
    void updateToken(Client& client, const PhoenixMessage& message);
    void send(Client& client, PhoenixMessage message);
    void reply(Client& client, const PhoenixMessage& to, const std::string& status,
               const nlohmann::ordered_json& response);
    void closeChannel(Client& client, const std::string& topic, const std::string& joinRef);
    void deliver(const std::vector<ChangeDelivery>& deliveries);
    std::vector<ChannelSubscription> snapshot() const;

    DbPool& changePool_;
    ServerKeys keys_;
    HttpLimits limits_;
    std::map<quint64, Client> clients_;
    quint64 nextClientId_ = 1;
    QTimer pruneTimer_;
};

}  // namespace teq::server
