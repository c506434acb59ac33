#pragma once
// PostgREST-compatible table requests (/rest/v1/<table>). Runs on the event loop's thread with
// a connection lent by `pool`; one request is one transaction as the caller's role and claims.
// The rare blocking work (reading the catalog, refreshing statistics) goes to `helpers`.

#include "db/async_db_pool.h"
#include "db/db_pool.h"
#include "http/http_types.h"

#include <chrono>
#include <string>
#include <vector>

namespace teq::server {

QCoro::Task<HttpReply> handleRestRequest(AsyncDbPool& pool, DbPool& helpers, HttpRequestData request, AuthContext auth);

// What one table request may cost. 0 turns a cap off.
struct RestLimits {
    // Each request's transaction; a statement running longer is cancelled (500, SQLSTATE 57014).
    std::chrono::milliseconds statementTimeout{8000};
    // Rows of one read, like PostgREST's db-max-rows: a longer result is cut to this many rows
    // and Content-Range shows it.
    long long maxRows = 1000;
    // JSON of one read; a larger answer is refused (413, SQLSTATE 54000) instead of being sent.
    long long maxResponseBytes = 64LL * 1024 * 1024;
};

// Set once at start-up, before the first request.
void setRestLimits(const RestLimits& limits);

// The schemas requests may name in Accept-Profile / Content-Profile, the first the default (as
// PostgREST's db-schemas). Set once at start-up.
void setRestSchemas(const std::vector<std::string>& schemas);

// Forget the cached catalog (tables, columns, references), e.g. after migrations ran.
void invalidateRestSchemaCache();

}  // namespace teq::server
