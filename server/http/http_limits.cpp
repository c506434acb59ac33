/*
 * Turns "name=value" texts into fields of HttpLimits by way of one table that pairs each accepted
 * name with a small setter. applyLimit looks the name up, checks the number and only then calls
 * the setter, so a refused setting changes nothing and comes back as an error text, while an empty
 * text means it was applied. limitNames walks the same table, so the names shown to a user cannot
 * drift from those accepted.
 */
#include "http/http_limits.h"

#include <QStringList>
#include <functional>
#include <limits>
#include <map>

namespace teq::server {

namespace {

using Setter = std::function<void(HttpLimits&, qint64)>;

const std::map<QString, Setter>& setters()
{
    // Built on the first call and shared afterwards. The int casts lose nothing only because
    // applyLimit refuses larger values before it calls a setter.
    static const std::map<QString, Setter> table = {
        {QStringLiteral("request-line-bytes"), [](HttpLimits& l, qint64 v) { l.maxRequestLineBytes = v; }},
        {QStringLiteral("header-bytes"), [](HttpLimits& l, qint64 v) { l.maxHeaderBytes = v; }},
        {QStringLiteral("body-bytes"), [](HttpLimits& l, qint64 v) { l.maxBodyBytes = v; }},
        {QStringLiteral("header-timeout-ms"), [](HttpLimits& l, qint64 v) { l.headerTimeoutMs = int(v); }},
        {QStringLiteral("idle-timeout-ms"), [](HttpLimits& l, qint64 v) { l.idleTimeoutMs = int(v); }},
        {QStringLiteral("body-timeout-ms"), [](HttpLimits& l, qint64 v) { l.bodyTimeoutMs = int(v); }},
        {QStringLiteral("min-body-bytes-per-second"),
         [](HttpLimits& l, qint64 v) { l.minBodyBytesPerSecond = int(v); }},
        {QStringLiteral("connections"), [](HttpLimits& l, qint64 v) { l.maxConnections = int(v); }},
        {QStringLiteral("connections-per-address"),
         [](HttpLimits& l, qint64 v) { l.maxConnectionsPerAddress = int(v); }},
        {QStringLiteral("websocket-idle-ms"), [](HttpLimits& l, qint64 v) { l.webSocketIdleMs = int(v); }},
        {QStringLiteral("websocket-message-bytes"), [](HttpLimits& l, qint64 v) { l.maxWebSocketMessageBytes = v; }},
        {QStringLiteral("websocket-unsent-bytes"), [](HttpLimits& l, qint64 v) { l.maxWebSocketUnsentBytes = v; }},
        {QStringLiteral("channels-per-socket"), [](HttpLimits& l, qint64 v) { l.maxChannelsPerSocket = int(v); }},
        {QStringLiteral("bindings-per-channel"), [](HttpLimits& l, qint64 v) { l.maxBindingsPerChannel = int(v); }},
    };
    return table;
}

}  // namespace

QString applyLimit(HttpLimits& limits, const QString& setting)
{
    // Without a '=' this is -1, and left(-1) yields the whole text, so the error still shows what
    // was given.
    const qsizetype equals = setting.indexOf(QLatin1Char('='));
    const QString name = setting.left(equals).trimmed();
    const auto setter = setters().find(name);
    if (equals < 0 || setter == setters().end())
        return QStringLiteral("unknown limit \"%1\"; known: %2").arg(name, limitNames());
    bool ok = false;
    const qint64 value = setting.mid(equals + 1).trimmed().toLongLong(&ok);
    // The int maximum holds for the 64-bit fields too: body-bytes=2147483647 is accepted,
    // 2147483648 is not. Zero is refused, so it cannot stand for "no limit".
    if (!ok || value <= 0 || value > std::numeric_limits<int>::max())
        return QStringLiteral("limit %1 needs a whole number from 1 to %2")
            .arg(name)
            .arg(std::numeric_limits<int>::max());
    setter->second(limits, value);
    return {};
}

QString limitNames()
{
    QStringList names;
    for (const auto& [name, setter] : setters()) names << name;
    return names.join(QStringLiteral(", "));
}

}  // namespace teq::server
