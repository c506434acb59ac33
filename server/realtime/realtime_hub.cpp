/*
 * Keeps the connected websockets with their joined channels, and carries broadcasts, presence and
 * database changes to them. Incoming text goes through receive, which answers or hands the message
 * to the method for its event; outgoing messages are encoded per client and counted in unsentBytes
 * until the socket reports them written. Change ids take a longer way: dispatch queues them,
 * startBatches gives them to pool workers along with a snapshot of the subscriptions, and
 * batchDone puts the results back in order for deliver. Code that alters a channel's bindings,
 * role or claims must call subscriptionsChanged, since that snapshot is cached.
 */
#include "realtime/realtime_hub.h"

#include "auth/jwt.h"
#include "http/gateway.h"
#include "http/json_reply.h"
#include "realtime/change_dispatch.h"

#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <map>
#include <tuple>

namespace teq::server {

namespace {

using Json = nlohmann::ordered_json;

// sizeof counts the closing NUL too, hence the `- 1` wherever the prefix length is needed: 10 - 1
// = 9 characters.
constexpr char kTopicPrefix[] = "realtime:";
// Changes one worker takes at a time: one visibility check per subscriber covers them all.
constexpr size_t kMaxBatch = 250;
// Changes waiting for a worker before the feed counts as too far ahead to catch up.
constexpr size_t kMaxWaiting = 10'000;
// Largest frame a websocket writes; longer messages go out in several.
constexpr qint64 kWebSocketFrameBytes = 512 * 1024;
constexpr char kFellBehind[] = "Too many changes to keep up with; join again to catch up";
constexpr char kSocketPath[] = "/realtime/v1/websocket";
// Messages one HTTP broadcast may carry.
constexpr size_t kMaxApiMessages = 100;

// Result of checking a channel's token: role, claimsJson and expiresAt are set only when ok is
// true, reason only when it is false.
struct ChannelAuth {
    bool ok = false;
    std::string role;
    std::string claimsJson;
    long long expiresAt = 0;
    std::string reason;
};

// Accepts a token only if its signature and expiry hold, it carries both a string `role` and a
// numeric `exp`, and the role is one of the API roles. The reason texts go to the client as they
// are.
ChannelAuth authorize(const std::string& token, const ServerKeys& keys)
{
    ChannelAuth auth;
    const JwtCheck check = verifyJwt(token, keys.jwtSecret, unixNow());
    switch (check.status) {
    case JwtStatus::Expired:
        auth.reason = "InvalidJWTToken: Token has expired " + std::to_string(check.expiredSeconds) + " seconds ago";
        return auth;
    case JwtStatus::BadSignature:
        auth.reason = "InvalidJWTToken: Failed to validate JWT signature";
        return auth;
    case JwtStatus::Malformed:
        auth.reason = "InvalidJWTToken: The token provided is not a valid JWT";
        return auth;
    case JwtStatus::Valid:
        break;
    }
    const auto role = check.claims.find("role");
    const auto exp = check.claims.find("exp");
    if (role == check.claims.end() || !role->is_string() || exp == check.claims.end() || !exp->is_number()) {
        auth.reason = "InvalidJWTToken: Fields `role` and `exp` are required in JWT";
        return auth;
    }
    if (!isApiRole(role->get<std::string>())) {
        auth.reason = "Unauthorized: You do not have permissions to read from this Channel topic";
        return auth;
    }
    auth.ok = true;
    auth.role = role->get<std::string>();
    auth.claimsJson = dumpJson(check.claims);
    // Verified to lie ahead; capped so a far-future number converts without overflow.
    auth.expiresAt = static_cast<long long>(std::min(exp->get<double>(), 1e18));
    return auth;
}

// A stable integer id for a binding, like the hosted server's hash of its parameters.
long long bindingId(const Json& binding)
{
    // 32-bit FNV-1a over the dumped JSON, cut to 27 bits, so ids lie between 0 and 134217727. Key
    // order counts: the same parameters in another order give another id, while identical entries
    // share one.
    quint32 hash = 2166136261u;
    for (unsigned char c : dumpJson(binding)) hash = (hash ^ c) * 16777619u;
    return hash & 0x7ffffff;
}

// A value of the wrong type counts as missing: {"event": 5} with fallback "*" gives "*".
std::string stringOr(const Json& object, const char* key, const std::string& fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Together with refJson this maps a null ref to an empty string and back, so channels can keep
// their join ref as a plain string.
std::string joinRefText(const Json& ref)
{
    return ref.is_string() ? ref.get<std::string>() : std::string();
}

Json refJson(const std::string& ref)
{
    return ref.empty() ? Json() : Json(ref);
}

// What a server's text message of `payload` bytes costs on the wire, frame headers included.
qint64 wireBytes(qint64 payload)
{
    if (payload <= 0) return 0;
    qint64 total = 0;
    do {
        const qint64 frame = std::min(payload, kWebSocketFrameBytes);
        // Server frames have a 2-byte header, plus 2 bytes from a length of 126 and 8 from 65536.
        // A payload of 100 costs 102 and one of 200 costs 204; 600000 is split into 524288 and
        // 75712 and costs 600020.
        total += frame + 2 + (frame < 126 ? 0 : frame < 65536 ? 2 : 8);
        payload -= frame;
    } while (payload > 0);
    return total;
}

}  // namespace

RealtimeHub::RealtimeHub(DbPool& changePool, ServerKeys keys, QObject* parent)
    : QObject(parent), changePool_(changePool), keys_(std::move(keys))
{
    // Every five minutes a pool worker clears leftovers from the feed; `false` asks for less than
    // the full clearing.
    pruneTimer_.setInterval(5 * 60 * 1000);
    connect(&pruneTimer_, &QTimer::timeout, this,
            [this] { changePool_.run([](PgConnection& db) { pruneChangeFeed(db, false); }); });
    pruneTimer_.start();
}

RealtimeHub::~RealtimeHub()
{
    for (auto& [id, client] : clients_) {
        // Disconnected before deletion, so that a closing socket cannot run the handlers from
        // accept, which erase from clients_ while this loop walks it.
        client.socket->disconnect(this);
        delete client.socket;
    }
}

void RealtimeHub::accept(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket* socket = owned.release();
    // The hub owns the socket from here on, as its QObject parent, and so also on the refusal path
    // below.
    socket->setParent(this);
    const QUrlQuery query(socket->requestUrl());
    std::string apiKey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toStdString();
    if (apiKey.empty()) apiKey = socket->request().rawHeader("apikey").toStdString();
    // The HTTP front already refuses other upgrades; this keeps a slip there from opening a socket.
    if (socket->requestUrl().path() != QLatin1String(kSocketPath) || !keys_.roleOfKey(apiKey)) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not allowed"));
        socket->deleteLater();
        return;
    }
    socket->setMaxAllowedIncomingMessageSize(quint64(limits_.maxWebSocketMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(limits_.maxWebSocketMessageBytes));
    // The handlers capture this id rather than a pointer or reference, and look the client up each
    // time because it may be gone by then.
    const quint64 id = nextClientId_++;
    Client client;
    client.socket = socket;
    client.arrayFraming = query.queryItemValue(QStringLiteral("vsn")).startsWith(QLatin1String("2."));
    // Kept as the fallback for joins that bring no token of their own.
    client.socketToken = std::move(apiKey);
    clients_.emplace(id, std::move(client));
    connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) { receive(id, text); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, id](qint64 written) {
        const auto it = clients_.find(id);
        // Held at zero, because the socket may also report bytes that were never added to the
        // count, such as control frames.
        if (it != clients_.end()) it->second.unsentBytes = std::max<qint64>(0, it->second.unsentBytes - written);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, id] {
        const auto it = clients_.find(id);
        if (it == clients_.end()) return;
        it->second.socket->deleteLater();
        // Moved out of clients_ before presence is announced, so sendToTopic no longer finds the
        // closed client, while its channels live on in `gone` for the leave messages.
        Client gone = std::move(it->second);
        clients_.erase(it);
        for (auto& [topic, channel] : gone.channels) presenceLeft(topic, channel);
        subscriptionsChanged();
    });
}

void RealtimeHub::receive(quint64 clientId, const QString& text)
{
    const auto it = clients_.find(clientId);
    if (it == clients_.end()) return;
    Client& client = it->second;
    const auto message = parsePhoenixFrame(text, client.arrayFraming);
    if (!message) return;  // not a Phoenix frame: nothing sensible to answer
    if (message->topic == "phoenix") {
        if (message->event == "heartbeat") reply(client, *message, "ok", Json::object());
        return;
    }
    // Handled ahead of the channel lookup, since a first join names a topic the client does not
    // have yet.
    if (message->event == "phx_join") {
        join(client, *message);
        return;
    }
    // The handlers below rely on this check: they fetch the channel by topic without testing that
    // it exists.
    if (!client.channels.count(message->topic)) {
        reply(client, *message, "error", {{"reason", "unmatched topic"}});
        return;
    }
    if (message->event == "phx_leave")
        leave(client, *message);
    else if (message->event == "access_token")
        updateToken(client, *message);
    else if (message->event == "broadcast")
        broadcast(client, *message);
    else if (message->event == "presence")
        presence(client, *message);
    // Like the hosted server, other events get no answer.
}

void RealtimeHub::join(Client& client, const PhoenixMessage& message)
{
    // The prefix alone is refused as well: "realtime:" has exactly 9 characters and names no
    // topic.
    if (message.topic.rfind(kTopicPrefix, 0) != 0 || message.topic.size() == sizeof(kTopicPrefix) - 1) {
        reply(client, message, "error", {{"reason", "unmatched topic"}});
        return;
    }
    // Joining a topic again replaces its channel, so the old one is closed under its own join ref
    // first, even if the new join is refused further down. The channel limit therefore applies
    // only to topics the socket has not joined.
    if (const auto old = client.channels.find(message.topic); old != client.channels.end())
        closeChannel(client, message.topic, old->second.joinRef);
    else if (client.channels.size() >= size_t(limits_.maxChannelsPerSocket))
        return reply(client, message, "error", {{"reason", "Too many channels"}});

    std::string token = stringOr(message.payload, "access_token", stringOr(message.payload, "user_token", ""));
    // A value starting with "sb_" is not used as a token here; the key the socket was opened with
    // stands in for it, as it does for an empty one.
    if (token.empty() || token.rfind("sb_", 0) == 0) token = client.socketToken;
    const ChannelAuth auth = authorize(token, keys_);
    if (!auth.ok) {
        reply(client, message, "error", {{"reason", auth.reason}});
        return;
    }
    const Json config = message.payload.value("config", Json::object());
    const bool isPrivate = config.is_object() && config.value("private", false) == true;
    if (isPrivate && auth.role == "anon") {
        reply(client, message, "error",
              {{"reason",
                "Unauthorized: You do not have permissions to read from this Channel topic: " + message.topic}});
        return;
    }

    Channel channel;
    channel.isPrivate = isPrivate;
    const Json broadcastConfig = config.is_object() ? config.value("broadcast", Json::object()) : Json::object();
    if (broadcastConfig.is_object()) {
        channel.broadcastSelf = broadcastConfig.value("self", false) == true;
        channel.broadcastAck = broadcastConfig.value("ack", false) == true;
    }
    const Json presenceConfig = config.is_object() ? config.value("presence", Json::object()) : Json::object();
    const bool presenceEnabled = !presenceConfig.is_object() || presenceConfig.value("enabled", true) != false;
    channel.presenceKey = presenceConfig.is_object() ? stringOr(presenceConfig, "key", "") : "";
    // Without a key of its own, each channel gets a random one, so that its presence is not merged
    // with that of other channels.
    if (channel.presenceKey.empty())
        channel.presenceKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Clients that send no join_ref are known by the ref of their join message. deliver compares
    // this value to tell the present channel from an earlier one on the same topic.
    channel.joinRef = joinRefText(message.joinRef.is_null() ? message.ref : message.joinRef);
    channel.role = auth.role;
    channel.claimsJson = auth.claimsJson;
    channel.token = token;
    channel.expiresAt = auth.expiresAt;

    // Collects the accepted entries with their ids for the reply. An entry with a bad filter is
    // echoed as well, but gets no binding.
    Json echoed = Json::array();
    std::string filterError;
    const Json requested = config.is_object() ? config.value("postgres_changes", Json::array()) : Json::array();
    if (requested.is_array() && requested.size() > size_t(limits_.maxBindingsPerChannel))
        return reply(client, message, "error", {{"reason", "Too many postgres_changes bindings"}});
    for (const auto& entry : requested.is_array() ? requested : Json::array()) {
        if (!entry.is_object()) continue;
        Json answer = entry;
        ChangeBinding binding;
        // Hashed from the entry as the client sent it, before the id is added to the copy.
        binding.id = bindingId(entry);
        binding.event = QString::fromStdString(stringOr(entry, "event", "*")).toUpper().toStdString();
        binding.schema = stringOr(entry, "schema", "public");
        binding.table = stringOr(entry, "table", "");
        const std::string filter = stringOr(entry, "filter", "");
        if (!filter.empty()) {
            binding.filter = parseChangeFilter(filter);
            if (!binding.filter) filterError = "Error parsing `filter` params: " + filter;
        }
        answer["id"] = binding.id;
        echoed.push_back(answer);
        // A filter that failed to parse must not be bound: with `filter` unset the binding would
        // match every row of the table.
        if (filter.empty() || binding.filter) channel.bindings.push_back(binding);
    }
    // Copied because the channel is moved into the map on the next line.
    const std::string joinRef = channel.joinRef;
    client.channels[message.topic] = std::move(channel);
    subscriptionsChanged();
    reply(client, message, "ok", {{"postgres_changes", echoed}});
    if (presenceEnabled)
        send(client,
             {refJson(joinRef), Json(), message.topic, "presence_state", presenceState(message.topic, isPrivate)});
    if (echoed.empty()) return;
    // One bad filter turns the status to error, although bindings that did parse stay active; with
    // several bad ones the last is reported.
    const bool failed = !filterError.empty();
    send(client, {refJson(joinRef),
                  Json(),
                  message.topic,
                  "system",
                  {{"extension", "postgres_changes"},
                   {"status", failed ? "error" : "ok"},
                   {"message", failed ? filterError : "Subscribed to PostgreSQL"},
                   {"channel", message.topic.substr(sizeof(kTopicPrefix) - 1)}}});
}

void RealtimeHub::leave(Client& client, const PhoenixMessage& message)
{
    // A copy, as closeChannel erases the channel that holds the original.
    const std::string joinRef = client.channels[message.topic].joinRef;
    reply(client, message, "ok", Json::object());
    closeChannel(client, message.topic, joinRef);
}

void RealtimeHub::updateToken(Client& client, const PhoenixMessage& message)
{
    const auto token = message.payload.find("access_token");
    if (token == message.payload.end() || !token->is_string()) return;
    Channel& channel = client.channels[message.topic];
    // A token equal to the present one, or starting with "sb_", leaves the channel and its expiry
    // as they were.
    if (token->get<std::string>() == channel.token || token->get<std::string>().rfind("sb_", 0) == 0) return;
    const ChannelAuth auth = authorize(token->get<std::string>(), keys_);
    if (!auth.ok) {
        const std::string joinRef = channel.joinRef;
        // Sent ahead of the close, so the client learns the reason before its channel ends.
        send(client, {refJson(joinRef),
                      Json(),
                      message.topic,
                      "system",
                      {{"extension", "system"}, {"status", "error"}, {"message", auth.reason}}});
        closeChannel(client, message.topic, joinRef);
        return;
    }
    channel.token = token->get<std::string>();
    channel.role = auth.role;
    channel.claimsJson = auth.claimsJson;
    channel.expiresAt = auth.expiresAt;
    // Role and claims are part of the snapshot given to workers, so later batches need a new one.
    subscriptionsChanged();
}

// {type: "broadcast", event, payload}: to the topic's other channels (and back with `self`),
// answered with `ack`.
void RealtimeHub::broadcast(Client& client, const PhoenixMessage& message)
{
    const Channel& channel = client.channels.at(message.topic);
    if (!message.payload.is_object()) return;
    // Private and public channels of the same topic are separate audiences; the flag keeps a
    // message within the sender's kind. The sender is left out by its channel's address, so
    // another socket on the same topic still gets the message.
    sendToTopic(message.topic, channel.isPrivate, "broadcast", message.payload,
                channel.broadcastSelf ? nullptr : &channel);
    if (channel.broadcastAck) reply(client, message, "ok", Json::object());
}

// {type: "presence", event: "track" | "untrack", payload}: the channel's state under its key,
// told to every channel of the topic as a diff.
void RealtimeHub::presence(Client& client, const PhoenixMessage& message)
{
    Channel& channel = client.channels.at(message.topic);
    const std::string event = message.payload.is_object() ? stringOr(message.payload, "event", "") : "";
    if (event == "track") {
        const Json state = message.payload.value("payload", Json::object());
        Json meta = state.is_object() ? state : Json::object();
        // A running number in base 36 after an "F": 35 gives "Fz" and 36 gives "F10".
        meta["phx_ref"] = "F" + QByteArray::number(nextPresenceRef_++, 36).toStdString();
        Json leaves = Json::object();
        // Tracking again replaces the earlier state: the old meta goes out under leaves and the
        // new one under joins in a single diff, linked by phx_ref_prev.
        if (!channel.presence.is_null()) {
            meta["phx_ref_prev"] = channel.presence["phx_ref"];
            leaves[channel.presenceKey] = {{"metas", Json::array({channel.presence})}};
        }
        channel.presence = meta;
        reply(client, message, "ok", Json::object());
        Json joins = Json::object();
        joins[channel.presenceKey] = {{"metas", Json::array({meta})}};
        sendToTopic(message.topic, channel.isPrivate, "presence_diff", {{"joins", joins}, {"leaves", leaves}});
    } else if (event == "untrack") {
        reply(client, message, "ok", Json::object());
        presenceLeft(message.topic, channel);
    } else {
        reply(client, message, "error", {{"reason", "unknown presence event"}});
    }
}

void RealtimeHub::presenceLeft(const std::string& topic, Channel& channel)
{
    // Nothing tracked means nothing to announce, so closing a channel after an untrack sends no
    // second leave.
    if (channel.presence.is_null()) return;
    Json leaves = Json::object();
    leaves[channel.presenceKey] = {{"metas", Json::array({channel.presence})}};
    // Cleared before sending, so the state is gone by the time others are told. The channel itself
    // is passed as the exception and gets no diff.
    channel.presence = nullptr;
    sendToTopic(topic, channel.isPrivate, "presence_diff", {{"joins", Json::object()}, {"leaves", leaves}}, &channel);
}

Json RealtimeHub::presenceState(const std::string& topic, bool isPrivate) const
{
    Json state = Json::object();
    for (const auto& [id, client] : clients_) {
        const auto channel = client.channels.find(topic);
        if (channel == client.channels.end() || channel->second.isPrivate != isPrivate
            || channel->second.presence.is_null())
            continue;
        // Channels sharing a presence key share an entry: two that track under "k1" give one "k1"
        // with two metas.
        Json& entry = state[channel->second.presenceKey];
        if (entry.is_null()) entry = {{"metas", Json::array()}};
        entry["metas"].push_back(channel->second.presence);
    }
    return state;
}

void RealtimeHub::sendToTopic(const std::string& topic, bool isPrivate, const std::string& event, const Json& payload,
                              const Channel* except)
{
    for (auto& [id, client] : clients_) {
        const auto channel = client.channels.find(topic);
        if (channel == client.channels.end() || channel->second.isPrivate != isPrivate || &channel->second == except)
            continue;
        send(client, {refJson(channel->second.joinRef), Json(), topic, event, payload});
    }
}

HttpReply RealtimeHub::broadcastFromApi(const QByteArray& body, const std::string& role)
{
    // Text that does not parse gives a discarded value, which is no object, so it ends in the 400
    // reply below like any other wrong body.
    const Json request = Json::parse(body.toStdString(), nullptr, false);
    const Json messages = request.is_object() ? request.value("messages", Json()) : Json();
    if (!messages.is_array() || messages.size() > kMaxApiMessages)
        return jsonReply(400, {{"message", "The body must be {\"messages\": [...]} with at most "
                                               + std::to_string(kMaxApiMessages) + " messages"}});
    // All messages are checked before the first is sent, so a request with a fault in its third
    // entry delivers none of them.
    for (const auto& entry : messages) {
        if (!entry.is_object() || !entry.contains("topic") || !entry["topic"].is_string() || !entry.contains("event")
            || !entry["event"].is_string())
            return jsonReply(400, {{"message", "Every message needs a topic and an event"}});
        if (entry.value("private", false) == true && role == "anon")
            return jsonReply(401, {{"message", "You do not have permissions to broadcast to this private channel"}});
    }
    for (const auto& entry : messages)
        sendToTopic(
            kTopicPrefix + entry["topic"].get<std::string>(), entry.value("private", false) == true, "broadcast",
            {{"type", "broadcast"}, {"event", entry["event"]}, {"payload", entry.value("payload", Json::object())}});
    HttpReply accepted;
    accepted.status = 202;
    return accepted;
}

void RealtimeHub::closeChannel(Client& client, const std::string& topic, const std::string& joinRef)
{
    // Sent before erasing: a caller may pass the closing channel's own join ref.
    send(client, {refJson(joinRef), refJson(joinRef), topic, "phx_close", Json::object()});
    // Presence is announced before the erase, since the diff is built from the channel's key and
    // last state.
    if (auto channel = client.channels.find(topic); channel != client.channels.end())
        presenceLeft(topic, channel->second);
    client.channels.erase(topic);
    subscriptionsChanged();
}

void RealtimeHub::reply(Client& client, const PhoenixMessage& to, const std::string& status, const Json& response)
{
    send(client, {to.joinRef, to.ref, to.topic, "phx_reply", {{"status", status}, {"response", response}}});
}

void RealtimeHub::send(Client& client, PhoenixMessage message)
{
    // Adds the wire size, headers included, because the bytesWritten handler subtracts what
    // actually went through the socket. The limit is not tested here but in deliver.
    client.unsentBytes += wireBytes(client.socket->sendTextMessage(encodePhoenixFrame(message, client.arrayFraming)));
}

RealtimeHub::Subscriptions RealtimeHub::subscriptions()
{
    // Reused as long as it is set, so a run of batches does not copy every channel's claims and
    // bindings again. A batch holds its own reference and is unaffected when a newer list is
    // built.
    if (subscriptions_) return subscriptions_;
    auto built = std::make_shared<std::vector<ChannelSubscription>>();
    for (const auto& [clientId, client] : clients_) {
        for (const auto& [topic, channel] : client.channels) {
            if (channel.bindings.empty()) continue;
            built->push_back({clientId, topic, channel.joinRef, channel.role, channel.claimsJson, channel.expiresAt,
                              channel.bindings});
        }
    }
    subscriptions_ = std::move(built);
    return subscriptions_;
}

void RealtimeHub::dispatch(qint64 changeId)
{
    waiting_.push_back(changeId);
    // The 10,001st waiting change gives up the whole queue instead of starting another batch.
    if (waiting_.size() > kMaxWaiting) return dropBacklog();
    startBatches();
}

void RealtimeHub::startBatches()
{
    // While every worker is busy, changes gather, so the next batch takes them together.
    while (batchesRunning_ < kChangeWorkers && !waiting_.empty()) {
        // With 600 changes waiting and two workers free, batches of 250 and 250 start and 100 stay
        // queued until batchDone calls this again.
        const size_t size = std::min(kMaxBatch, waiting_.size());
        std::vector<long long> ids(waiting_.begin(), waiting_.begin() + qsizetype(size));
        waiting_.erase(waiting_.begin(), waiting_.begin() + qsizetype(size));
        // Numbers are handed out in queue order, which is what batchDone relies on to restore that
        // order.
        const quint64 batch = nextBatch_++;
        ++batchesRunning_;
        changePool_
            .run([ids = std::move(ids), subscriptions = subscriptions()](PgConnection& db) {
                // A failed batch must still return a result. If the exception got out, batchDone
                // would not run for it: its worker slot would stay taken and all later batches
                // would wait for its number.
                try {
                    return dispatchChanges(db, ids, *subscriptions);
                } catch (const std::exception& error) {
                    qWarning("realtime: changes not delivered: %s", error.what());
                    return std::vector<ChangeDelivery>();
                }
            })
            .then(this,
                  [this, batch](std::vector<ChangeDelivery> deliveries) { batchDone(batch, std::move(deliveries)); });
    }
}

void RealtimeHub::batchDone(quint64 batch, std::vector<ChangeDelivery> deliveries)
{
    --batchesRunning_;
    // Stored even when empty, as a gap would hold up what follows. If batch 6 finishes before 5,
    // it waits here and both go out once 5 is in.
    finished_[batch] = std::move(deliveries);
    // Batches finish in any order; their events go out in the order the changes were made.
    for (auto next = finished_.find(nextDelivered_); next != finished_.end(); next = finished_.find(nextDelivered_)) {
        deliver(next->second);
        finished_.erase(next);
        ++nextDelivered_;
    }
    startBatches();
}

void RealtimeHub::dropBacklog()
{
    qWarning("realtime: %zu changes waiting; subscribers are told to join again", waiting_.size());
    // Copied before the queue is cleared, because the worker still has to remove these changes
    // from the feed.
    std::vector<long long> ids(waiting_.begin(), waiting_.end());
    waiting_.clear();
    for (auto& [id, client] : clients_) fallBehind(client);
    changePool_.run([ids = std::move(ids)](PgConnection& db) { dropChanges(db, ids); });
}

void RealtimeHub::fallBehind(Client& client)
{
    // Ends only the channels with change bindings; those used just for broadcast or presence carry
    // on. Each one is told the reason, then gets phx_error, and has to join again to receive
    // changes.
    for (auto it = client.channels.begin(); it != client.channels.end();) {
        if (it->second.bindings.empty()) {
            ++it;
            continue;
        }
        const Json joinRef = refJson(it->second.joinRef);
        send(client, {joinRef,
                      Json(),
                      it->first,
                      "system",
                      {{"extension", "postgres_changes"}, {"status", "error"}, {"message", kFellBehind}}});
        send(client, {joinRef, joinRef, it->first, "phx_error", Json::object()});
        presenceLeft(it->first, it->second);
        // erase returns the next channel, which keeps the loop valid while it removes entries.
        it = client.channels.erase(it);
    }
    subscriptionsChanged();
}

void RealtimeHub::dispatchBacklog()
{
    changePool_
        .run([](PgConnection& db) {
            std::vector<qint64> ids;
            // Read in id order and queued one by one through dispatch, so a backlog is subject to
            // the same batching and the same waiting limit as new changes.
            const PgResult result = db.exec("select id from realtime.teq_changes order by id");
            for (const auto& row : result.rows) ids.push_back(std::stoll(row[0].value_or("0")));
            return ids;
        })
        .then(this, [this](const std::vector<qint64>& ids) {
            for (const qint64 id : ids) dispatch(id);
        });
}

void RealtimeHub::deliver(const std::vector<ChangeDelivery>& deliveries)
{
    // Subscribers of one topic with the same bindings get the same text: encode it once.
    std::map<std::tuple<const Json*, std::string, bool>, QString> frames;
    for (const auto& delivery : deliveries) {
        const auto client = clients_.find(delivery.clientId);
        if (client == clients_.end()) continue;
        const auto channel = client->second.channels.find(delivery.topic);
        // The channel may have been left or joined again since the change was picked up.
        if (channel == client->second.channels.end() || channel->second.joinRef != delivery.joinRef) continue;
        const bool arrayFraming = client->second.arrayFraming;
        // The payload's address serves as the key, which holds because `deliveries` keeps every
        // payload alive during this call. Topic and framing belong to it too, as both alter the
        // text. An empty string means not encoded yet.
        QString& frame = frames[{delivery.payload.get(), delivery.topic, arrayFraming}];
        if (frame.isEmpty())
            frame = encodePhoenixFrame({Json(), Json(), delivery.topic, "postgres_changes", *delivery.payload},
                                       arrayFraming);
        client->second.unsentBytes += wireBytes(client->second.socket->sendTextMessage(frame));
        // Tested after each event, so a slow reader is cut off in the middle of a batch; its
        // remaining deliveries then find no channel and are skipped.
        if (client->second.unsentBytes > limits_.maxWebSocketUnsentBytes) {
            qWarning("realtime: a subscriber fell %lld bytes behind",
                     static_cast<long long>(client->second.unsentBytes));
            fallBehind(client->second);
        }
    }
}

void RealtimeHub::closeAll()
{
    // Entries stay in clients_ here; each is removed by the handler from accept when its socket
    // reports that it has disconnected.
    for (auto& [id, client] : clients_)
        client.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("server shutting down"));
}

}  // namespace teq::server
