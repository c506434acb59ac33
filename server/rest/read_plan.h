#pragma once
// A request bound to the catalog: every column checked, every embed resolved, every
// filter, order and limit attached to the resource it names.

#include "rest/api_request.h"
#include "rest/relationships.h"
#include "rest/schema_cache.h"

#include <optional>
#include <string>
#include <vector>

namespace teq::server::rest {

struct ReadNode;

struct OutputField {
    std::string key;
    bool isEmbed = false;
    std::string column;  // a column of the node's table
    std::string castType;  // from the cast allowlist, or empty
    size_t embedIndex = 0;  // into ReadNode::embeds
    std::string function;  // a computed field: a function of the row, instead of a column
    std::vector<JsonStep> jsonPath;  // into the column's JSON value
    bool spread = false;  // one of a spread embed's keys (`column` names it), lifted onto this row
};

// `embed=is.null` / `embed=not.is.null` on the parent.
struct EmbedNullCheck {
    size_t embedIndex = 0;
    bool isNull = true;
};

struct ReadNode {
    const Table* table = nullptr;
    std::string key;  // alias, else the name as written
    Relationship relationship;  // how this node joins its parent (not for the root)
    JoinType join = JoinType::Left;
    bool countOnly = false;  // `messages(count)`: the number of related rows, not the rows
    std::vector<OutputField> fields;
    std::vector<ReadNode> embeds;
    std::vector<Condition> filters;
    std::vector<LogicNode> logic;
    std::vector<EmbedNullCheck> embedChecks;
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
};

// Throws RestError: 42703 unknown column, PGRST200/201 embeds, PGRST108 unknown embed path.
ReadNode planRead(const SchemaCache& schema, const Table& root, const ApiRequest& request);

// "column t.c does not exist" (42703) unless `table` has `column`.
void requireColumn(const Table& table, const std::string& column);

}  // namespace teq::server::rest
