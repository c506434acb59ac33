#pragma once
// PostgREST-compatible table requests (/rest/v1/<table>). Runs on a worker thread with a
// connection of its own; one request is one transaction as the caller's role and claims.

#include "db/pg_connection.h"
#include "http/http_types.h"

namespace teq::server {

HttpReply handleRestRequest(PgConnection& db, const HttpRequestData& request, const AuthContext& auth);

// Forget the cached catalog (tables, columns, references), e.g. after migrations ran.
void invalidateRestSchemaCache();

}  // namespace teq::server
