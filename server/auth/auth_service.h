#pragma once
// The account service under /auth/v1 (GoTrue's endpoints and answers). Runs on a worker
// thread with a connection of its own.

#include "app/server_keys.h"
#include "db/pg_connection.h"
#include "http/http_types.h"

namespace teq::server {

struct AuthSettings {
    ServerKeys keys;
    std::string issuer;  // "<server url>/auth/v1"
};

// `request.resource` is the path after /auth/v1/ ("signup", "token", "admin/users/<id>").
HttpReply handleAuthRequest(PgConnection& db, const HttpRequestData& request, const AuthSettings& settings);

}  // namespace teq::server
