#pragma once
// Server functions under /functions/v1/<name>. Like the hosted runtime, the caller's JWT is
// checked here (the gateway does not ask for an API key on this path).

#include "auth/server_keys.h"
#include "db/pg_connection.h"
#include "http/http_types.h"

namespace teq::server {

// `request.resource` is the function name.
HttpReply handleFunctionRequest(PgConnection& db, const HttpRequestData& request, const ServerKeys& keys);

}  // namespace teq::server
