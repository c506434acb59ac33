#pragma once
// Helpers for teq-server protocol tests: JWT payload decoding, sign-in calls, a Phoenix
// websocket client and raw TCP exchanges.

#include "test_server.h"

#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

namespace teq::test {

using Json = nlohmann::ordered_json;

// A string value as it is, anything else as its JSON.
inline QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

inline QByteArray jsonBody(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// The claims of a JWT (no verification: the server's job).
inline Json jwtClaims(const QString& token)
{
    const auto parts = token.toUtf8().split('.');
    if (parts.size() != 3) return {};
    const QByteArray payload = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
    return Json::parse(payload.toStdString(), nullptr, false);
}

inline HttpResult passwordSignIn(const QString& email, const QString& password, bool currentErrors = true)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (currentErrors) headers.append(qMakePair(QByteArray("X-Supabase-Api-Version"), QByteArray("2024-01-01")));
    return request("POST", "/auth/v1/token?grant_type=password",
                   jsonBody({{"email", email.toStdString()}, {"password", password.toStdString()}}), {}, headers);
}

inline HttpResult refresh(const QString& refreshToken)
{
    return request("POST", "/auth/v1/token?grant_type=refresh_token",
                   jsonBody({{"refresh_token", refreshToken.toStdString()}}), {},
                   {{"X-Supabase-Api-Version", "2024-01-01"}});
}

// True when the schema's table exists (some tests need the migrations' tables).
inline bool tableExists(const QString& table)
{
    return serviceRequest("GET", "/rest/v1/" + table + "?limit=0").status == 200;
}

// A Phoenix channel client over QWebSocket, keeping every frame it received.
class PhoenixClient {
public:
    explicit PhoenixClient(const QString& apikey = server().anonKey, const QString& vsn = QStringLiteral("1.0.0"),
                           const QUrl& base = server().url)
        : arrays_(vsn.startsWith(QLatin1String("2.")))
    {
        QUrl url = base;
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("apikey"), apikey);
        query.addQueryItem(QStringLiteral("vsn"), vsn);
        url.setQuery(query);
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            received_.push_back(Json::parse(text.toStdString(), nullptr, false));
        });
        socket_.open(url);
        waitUntil([this] { return connected() || socket_.error() != QAbstractSocket::UnknownSocketError; }, 10000);
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QWebSocket& socket() { return socket_; }

    void push(const std::string& topic, const std::string& event, const Json& payload, const std::string& ref,
              const std::string& joinRef = {})
    {
        Json frame;
        if (arrays_) {
            frame = Json::array({joinRef.empty() ? Json() : Json(joinRef), ref, topic, event, payload});
        } else {
            frame = {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
            if (!joinRef.empty()) frame["join_ref"] = joinRef;
        }
        socket_.sendTextMessage(QString::fromStdString(frame.dump()));
    }

    // Frames normalised to objects {join_ref?, ref, topic, event, payload}.
    std::vector<Json> frames() const
    {
        std::vector<Json> result;
        for (const auto& frame : received_) {
            if (frame.is_array() && frame.size() == 5)
                result.push_back({{"join_ref", frame[0]},
                                  {"ref", frame[1]},
                                  {"topic", frame[2]},
                                  {"event", frame[3]},
                                  {"payload", frame[4]}});
            else
                result.push_back(frame);
        }
        return result;
    }
    const std::vector<Json>& rawFrames() const { return received_; }

    // Waits for a frame with this topic and event (and ref, when given); null when none came.
    Json waitFor(const std::string& topic, const std::string& event, const std::string& ref = {}, int timeoutMs = 10000)
    {
        Json found;
        waitUntil(
            [&] {
                for (const auto& frame : frames()) {
                    if (frame.value("topic", "") == topic && frame.value("event", "") == event
                        && (ref.empty() || frame.value("ref", Json()) == Json(ref))) {
                        found = frame;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    std::vector<Json> events(const std::string& topic, const std::string& event) const
    {
        std::vector<Json> result;
        for (const auto& frame : frames())
            if (frame.value("topic", "") == topic && frame.value("event", "") == event) result.push_back(frame);
        return result;
    }

    Json join(const std::string& topic, const Json& bindings, const QString& accessToken, const std::string& ref)
    {
        Json payload = {{"config",
                         {{"broadcast", {{"ack", false}, {"self", false}}},
                          {"presence", {{"key", ""}, {"enabled", false}}},
                          {"postgres_changes", bindings},
                          {"private", false}}}};
        if (!accessToken.isEmpty()) payload["access_token"] = accessToken.toStdString();
        push(topic, "phx_join", payload, ref, ref);
        return waitFor(topic, "phx_reply", ref);
    }

private:
    QWebSocket socket_;
    bool arrays_;
    std::vector<Json> received_;
};

// What came back on a plain TCP connection for bytes written as they are.
struct RawExchange {
    QByteArray received;
    bool closedByServer = false;

    // The status of the first answer, 0 when none came.
    int status() const
    {
        if (!received.startsWith("HTTP/1.1 ")) return 0;
        return received.mid(9, 3).toInt();
    }
};

// Writes `bytes` (more parts are written as the previous ones were sent) and collects what the
// server answers until it closes the connection or `waitMs` passes.
// `from` picks the local address the connection comes from (any 127.x.y.z on loopback).
inline RawExchange exchangeRaw(const QUrl& base, const QList<QByteArray>& parts, int waitMs = 10000,
                               const QHostAddress& from = {})
{
    QTcpSocket socket;
    RawExchange exchange;
    if (!from.isNull() && !socket.bind(from)) return exchange;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { exchange.received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { exchange.closedByServer = true; });
    socket.connectToHost(base.host(), quint16(base.port()));
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) return exchange;
    for (const QByteArray& part : parts) {
        socket.write(part);
        waitUntil([&] { return socket.bytesToWrite() == 0 || exchange.closedByServer; }, waitMs);
    }
    waitUntil([&] { return exchange.closedByServer; }, waitMs);
    exchange.received += socket.readAll();
    return exchange;
}

inline Json messagesBinding()
{
    return Json::array({{{"event", "*"}, {"schema", "public"}, {"table", "messages"}}});
}

}  // namespace teq::test
