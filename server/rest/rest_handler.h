#pragma once
// PostgREST-compatible table requests (/rest/v1/<table>). Runs on the event loop's thread with
// a connection lent by `pool`; one request is one transaction as the caller's role and claims.
// The rare blocking work (reading the catalog, refreshing statistics) goes to `helpers`; what
// requests share (limits, schemas, the catalog's cache) is `state`, which outlives them.

#include "db/async_db_pool.h"
#include "db/db_pool.h"
#include "http/http_types.h"
#include "rest/rest_state.h"

namespace teq::server {

QCoro::Task<HttpReply> handleRestRequest(RestState& state, AsyncDbPool& pool, DbPool& helpers, HttpRequestData request,
                                         AuthContext auth);

}  // namespace teq::server
