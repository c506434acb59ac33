#pragma once
// A call of a function under /rpc: which overload the arguments name, and the SQL that calls
// it. The arguments travel as one JSON parameter that PostgreSQL turns into typed values
// (json_to_record with the catalog's types), so no argument text ever enters the SQL.

#include "rest/query_string.h"
#include "rest/schema_cache.h"
#include "rest/sql_builder.h"

#include <nlohmann/json.hpp>
#include <string>

namespace teq::server::rest {

struct RpcArguments {
    nlohmann::json values = nlohmann::json::object();  // named arguments
    bool wholeBody = false;  // the body is the one json/jsonb argument
};

// POST: the body's keys, or the whole body with `params=single-object` or for a function whose
// one argument is an unnamed json/jsonb. Throws RestError PGRST102 for a body that is no object.
RpcArguments argumentsFromBody(const std::string& body, bool singleObject);

// GET/HEAD: the query parameters that name an argument of some `name` overload are taken out of
// `params` (a repeated one collects into an array for a variadic argument); the rest stay filters.
RpcArguments argumentsFromQuery(const SchemaCache& schema, const std::string& name, QueryParams& params);

// The overload whose arguments fit the names given (every required one given, none unknown).
// Throws RestError PGRST202 (none) or PGRST203 (several).
const Function& chooseFunction(const SchemaCache& schema, const std::string& name, RpcArguments& arguments);

// `FROM <this> AS t0`: the function's rows (row-returning functions), or one column `v` holding
// its value per row (scalar ones).
std::string callSource(SqlBuilder& builder, const Function& function, const RpcArguments& arguments);

// The rows a row-returning function gives, as a table the read planner can work on.
Table resultTable(const SchemaCache& schema, const Function& function);

}  // namespace teq::server::rest
