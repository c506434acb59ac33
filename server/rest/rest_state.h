#pragma once
// What the table requests of one server share, as PostgREST's AppState: made once at start-up,
// after the migrations ran, and handed to every request.

#include "rest/rest_limits.h"
#include "rest/schema_cache.h"
#include "rest/table_statistics.h"

#include <string>
#include <vector>

namespace teq::server {

struct RestState {
    // No schemas named: "public" alone.
    RestState(RestLimits limits, std::vector<std::string> schemas)
        : limits(limits), exposedSchemas(schemas.empty() ? std::vector<std::string>{"public"} : std::move(schemas))
    {
    }

    const RestLimits limits;
    // The schemas requests may name in Accept-Profile / Content-Profile, the first the default (as
    // PostgREST's db-schemas).
    const std::vector<std::string> exposedSchemas;
    // Read on the event loop's thread and filled from the helpers' threads.
    rest::SchemaCaches schemas;
    rest::InsertStatistics inserts;
};

}  // namespace teq::server
