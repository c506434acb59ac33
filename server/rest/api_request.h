#pragma once
// The URL of a table request read into its parts, before anything is checked against the
// catalog. Pure: no database, so every grammar can be tested on its own.

#include "rest/filter_parser.h"
#include "rest/order_parser.h"
#include "rest/query_string.h"
#include "rest/select_parser.h"

#include <optional>
#include <string>
#include <vector>

namespace teq::server::rest {

// Embed names/aliases leading to the resource a parameter applies to; empty = the table itself.
using EmbedPath = std::vector<std::string>;

template <typename T> struct Scoped {
    EmbedPath path;
    T value;
};

struct ApiRequest {
    std::vector<SelectItem> select;  // `*` when not given
    std::vector<Scoped<Condition>> filters;
    std::vector<Scoped<LogicNode>> logic;
    std::vector<Scoped<std::vector<OrderTerm>>> orders;
    std::vector<Scoped<long long>> limits;
    std::vector<Scoped<long long>> offsets;
    std::optional<std::vector<std::string>> columns;  // `columns=` of an insert
    std::optional<std::vector<std::string>> onConflict;
};

// Throws RestError (PGRST100) for any malformed parameter.
ApiRequest parseApiRequest(const QueryParams& params);

// `a,"b c"` (columns / on_conflict lists).
std::vector<std::string> parseColumnList(const std::string& what, const std::string& text);

}  // namespace teq::server::rest
