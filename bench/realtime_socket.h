#pragma once
// The realtime websocket of the server the benchmarks run against, as a client opens it.

#include "test_server.h"

#include <QString>
#include <QUrl>

namespace teq::bench {

inline QUrl realtimeSocketUrl()
{
    QUrl url = test::server().url;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(test::server().anonKey));
    return url;
}

}  // namespace teq::bench
