#pragma once
// Command line of teq-server.

#include "auth/auth_service.h"
#include "http/http_limits.h"
#include "rest/rest_limits.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace teq::server {

struct ServerOptions {
    QString dataDir;
    QString databaseUrl;  // empty: run a private cluster in dataDir
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 54321;
    QString seed = QStringLiteral("none");  // "demo" or "none"
    QString schemaDir;
    QStringList exposedSchemas{QStringLiteral("public")};  // --db-schemas, the first the default
    RestLimits rest;
    AuthLimits auth;
    HttpLimits httpLimits;
};

// Parses the arguments; prints help/version or an error and returns nothing when the program
// should exit (with `exitCode`).
std::optional<ServerOptions> parseServerOptions(const QStringList& arguments, int* exitCode);

}  // namespace teq::server
