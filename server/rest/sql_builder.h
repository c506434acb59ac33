#pragma once
// Turns a read plan into SQL. Identifiers come from the schema cache and are quoted; every
// request value travels as a parameter. JSON keys do too, except on the top level of a read,
// where plain ones become quoted column names.

#include "db/pg_connection.h"
#include "rest/read_plan.h"
#include "rest/rest_response.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace teq::server::rest {

struct SqlStatement {
    std::string sql;
    std::vector<PgParam> params;
};

class SqlBuilder {
public:
    std::string param(PgParam value);
    static std::string table(const Table& table);
    static std::string column(const std::string& alias, const std::string& name);

    // SELECT <row as JSON> AS j [extra] FROM <source> AS <alias> <embeds> [WHERE …] [ORDER …] [LIMIT …]
    struct RowsOptions {
        bool filters = true;
        bool paging = true;
        bool order = true;
        bool json = true;  // false: `1` instead of the JSON row (counting)
        bool namedColumns = false;  // the row's fields as columns named by their keys, not one JSON `j`
        std::string extraColumns;  // appended to the select list
        std::vector<std::string> link;  // join conditions to the parent row, ahead of the filters
    };
    std::string selectRows(const ReadNode& node, const std::string& source, const std::string& alias,
                           const RowsOptions& options);

    // The node's own filters as SQL conditions on `alias` (no embed checks).
    std::vector<std::string> conditions(const ReadNode& node, const std::string& alias);

    std::vector<PgParam>& params() { return params_; }

    // True when every output key can be a column name as written.
    static bool keysFitAsColumnNames(const ReadNode& node);

private:
    std::vector<PgParam> params_;
    std::map<std::string, std::string> keyParams_;
    int aliasCounter_ = 0;

    // JSON object keys repeat on every row; one parameter each.
    std::string keyParam(const std::string& key);
    std::string newAlias(const char* prefix);

    std::string fieldValue(const ReadNode& node, const OutputField& field, const std::string& alias,
                           const std::vector<std::string>& embedAliases);
    std::string jsonObject(const ReadNode& node, const std::string& alias,
                           const std::vector<std::string>& embedAliases);
    std::string namedColumns(const ReadNode& node, const std::string& alias,
                             const std::vector<std::string>& embedAliases);
    std::string jsonPath(const std::vector<JsonStep>& steps);
    std::string spreadValue(const ReadNode& child, const std::string& embedAlias, const std::string& key);
    std::string junctionLink(const Relationship& rel, const std::string& parentAlias, const std::string& childAlias);
    std::string embedJoin(const ReadNode& child, const std::string& parentAlias, const std::string& embedAlias);
    std::string condition(const Condition& condition, const std::string& alias);
    std::string logic(const LogicNode& tree, const std::string& alias);
    std::string orderBy(const ReadNode& node, const std::string& alias);
};

// Makes the FROM item the rows are read from, with any parameters it needs.
using RowSource = std::function<std::string(SqlBuilder&)>;

// The whole GET: total (when counting), rows on this page and the JSON body. The rows come
// from the plan's table, or from `source` (a function's result).
// The body is a JSON array, one with null members left out, or CSV (a header of the keys, then
// each row as PostgreSQL writes a record, as PostgREST does).
SqlStatement buildReadStatement(const ReadNode& plan, bool withCount, const RowSource& source = {},
                                Media media = Media::Json);

// EXPLAIN of the rows a read would count, for the planner's estimate of their number.
SqlStatement buildPlannedCountStatement(const ReadNode& plan, const RowSource& source = {});

}  // namespace teq::server::rest
