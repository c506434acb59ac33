#include "rest/write_statement.h"

#include "http/json_reply.h"
#include "rest/rest_error.h"

#include <algorithm>
#include <optional>
#include <set>

namespace teq::server::rest {

namespace {

RestError badBody(const std::string& message)
{
    return RestError(400, "PGRST102", message);
}

// nlohmann::json keeps object keys sorted, so a column list taken from a row is alphabetical,
// whatever the order in the body.
std::vector<std::string> keysOf(const nlohmann::json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

void requireColumns(const Table& table, const std::vector<std::string>& columns)
{
    for (const auto& name : columns)
        if (!table.column(name))
            throw RestError(400, "PGRST204",
                            "Could not find the '" + name + "' column of '" + table.name + "' in the schema cache");
}

std::string quotedList(const std::vector<std::string>& names, const std::string& prefix = {})
{
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + prefix + PgConnection::quoteIdent(name);
    return out;
}

// A JSON value in PostgreSQL's text input form; nullopt for JSON null.
PgParam cellText(const nlohmann::json& value)
{
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    // true becomes the text `true`, 42 becomes `42`, and an array or object becomes compact JSON.
    return value.dump();
}

// PostgreSQL takes at most 65535 parameters in one statement.
constexpr size_t kMaxCells = 65000;

bool isJsonColumn(const Table& table, const std::string& name)
{
    const Column* column = table.column(name);
    return column && (column->type == "json" || column->type == "jsonb");
}

// A cell whose text PostgreSQL reads exactly as json_populate_recordset would: strings,
// integers, booleans and null outside JSON columns. Other numbers keep the body's own text
// (1.50, big values) and objects/arrays their original form only through the JSON route.
bool plainCell(const nlohmann::json& value)
{
    if (value.is_string()) return value.get_ref<const std::string&>().find('\0') == std::string::npos;
    return value.is_null() || value.is_boolean() || value.is_number_integer();
}

// Rows whose cells can each travel as one text parameter, so the insert is a plain VALUES
// list, planned and run as cheaply as a hand-written one.
bool fitsValuesList(const Table& table, const WritePayload& payload)
{
    // A VALUES list needs at least one row and one column to be valid SQL; an empty array goes the
    // JSON route and inserts nothing.
    if (payload.columns.empty() || payload.rows.empty()) return false;
    if (payload.rows.size() * payload.columns.size() > kMaxCells) return false;
    for (const auto& name : payload.columns)
        if (isJsonColumn(table, name)) return false;
    for (const auto& row : payload.rows)
        for (const auto& name : payload.columns) {
            auto found = row.find(name);
            // An absent key is no obstacle: insertValues writes NULL for it, which is also what
            // json_populate_recordset gives.
            if (found != row.end() && !plainCell(*found)) return false;
        }
    return true;
}

// One row per object; an absent key is DEFAULT with missing=default and NULL otherwise.
std::string insertValues(SqlBuilder& builder, const WritePayload& payload)
{
    if (payload.rows.size() * payload.columns.size() > kMaxCells)
        throw RestError(413, "54000", "Too many values for one insert with missing=default; send fewer rows at once");
    std::string rows;
    for (const auto& object : payload.rows) {
        std::string cells;
        for (const auto& name : payload.columns) {
            auto found = object.find(name);
            std::string cell;
            if (found != object.end())
                cell = builder.param(cellText(*found));
            else
                cell = payload.absentTakeDefault ? "DEFAULT" : "NULL";
            cells += (cells.empty() ? "" : ", ") + cell;
        }
        rows += (rows.empty() ? "(" : ", (") + cells + ")";
    }
    return " VALUES " + rows;
}

std::string insertSql(SqlBuilder& builder, const WriteOrder& order, const Table& table)
{
    const auto& payload = order.payload;
    std::string target = SqlBuilder::table(table);
    std::string sql = "INSERT INTO " + target + " AS \"t0\"";
    if (!payload.columns.empty()) sql += " (" + quotedList(payload.columns) + ")";
    if (!payload.columns.empty() && (payload.absentTakeDefault || fitsValuesList(table, payload)))
        sql += insertValues(builder, payload);
    else
        sql += " SELECT " + quotedList(payload.columns) + " FROM json_populate_recordset(NULL::" + target + ", "
               + builder.param(payload.rowsJson) + "::json) AS \"b\"";
    if (order.resolution == Preferences::Resolution::None) return sql;
    if (order.conflictColumns.empty()) {
        if (order.resolution == Preferences::Resolution::IgnoreDuplicates) return sql + " ON CONFLICT DO NOTHING";
        throw RestError(400, "42P10",
                        "the table has no primary key to merge duplicates on: name its unique columns in on_conflict");
    }
    sql += " ON CONFLICT (" + quotedList(order.conflictColumns) + ")";
    if (order.resolution == Preferences::Resolution::IgnoreDuplicates || payload.columns.empty())
        return sql + " DO NOTHING";
    std::string sets;
    for (const auto& name : payload.columns)
        sets += (sets.empty() ? "" : ", ") + PgConnection::quoteIdent(name) + " = EXCLUDED."
                + PgConnection::quoteIdent(name);
    return sql + " DO UPDATE SET " + sets;
}

// Like the safeupdate module of hosted projects: an unfiltered UPDATE/DELETE is refused.
std::string whereSql(SqlBuilder& builder, const ReadNode& plan, const char* command)
{
    // conditions() leaves embed checks out, so going on would change more rows than the request
    // asked for.
    if (!plan.embedChecks.empty())
        throw RestError(400, "PGRST100", "Filters on embedded resources are not supported in writes");
    std::string where;
    for (const auto& condition : builder.conditions(plan, "\"t0\""))
        where += (where.empty() ? "" : " AND ") + condition;
    if (where.empty()) throw RestError(400, "21000", std::string(command) + " requires a WHERE clause");
    return " WHERE " + where;
}

std::string updateSql(SqlBuilder& builder, const WriteOrder& order, const ReadNode& plan)
{
    std::string target = SqlBuilder::table(*plan.table);
    std::string sets;
    for (const auto& name : order.payload.columns)
        sets +=
            (sets.empty() ? "" : ", ") + PgConnection::quoteIdent(name) + " = \"b\"." + PgConnection::quoteIdent(name);
    return "UPDATE " + target + " AS \"t0\" SET " + sets + " FROM json_populate_record(NULL::" + target + ", ("
           + builder.param(order.payload.rowsJson) + "::json)->0) AS \"b\"" + whereSql(builder, plan, "UPDATE");
}

// The columns of the written rows that the answer reads: the representation's own, the columns
// its embeds join on and those it is ordered by. Only these are asked back, as PostgREST does,
// since the caller may hold privileges on some columns only; a function of the whole row needs
// them all (nullopt).
std::optional<std::vector<std::string>> returnedColumns(const ReadNode& plan, bool representation)
{
    std::vector<std::string> columns;
    const auto add = [&columns](const std::string& name) {
        if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
    };
    if (representation)
        for (const auto& field : plan.fields) {
            if (!field.function.empty()) return std::nullopt;
            if (!field.isEmbed && !field.spread) add(field.column);
        }
    for (const auto& child : plan.embeds) {
        const Relationship& rel = child.relationship;
        if (rel.function) return std::nullopt;
        if (rel.targetKey)
            for (const auto& column : rel.foreignKey->refColumns) add(column);
        for (const auto& [source, target] : rel.joinColumns()) add(source);
    }
    for (const auto& term : plan.order) add(term.column);
    return columns;
}

std::string mutationSql(SqlBuilder& builder, const WriteOrder& order, const ReadNode& plan)
{
    switch (order.kind) {
    case WriteOrder::Kind::Insert:
        return insertSql(builder, order, *plan.table);
    case WriteOrder::Kind::Update:
        return updateSql(builder, order, plan);
    case WriteOrder::Kind::Delete:
        return "DELETE FROM " + SqlBuilder::table(*plan.table) + " AS \"t0\"" + whereSql(builder, plan, "DELETE");
    }
    return {};
}

}  // namespace

WritePayload readPayload(const Table& table, const std::string& body,
                         const std::optional<std::vector<std::string>>& columns, bool missingDefault,
                         bool singleObjectOnly)
{
    if (exceedsJsonNesting(body))
        throw badBody("JSON nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) throw badBody("Empty or invalid json");
    if (singleObjectOnly && !parsed.is_object()) throw badBody("Empty or invalid json");
    WritePayload payload;
    payload.rowsJson = parsed.is_object() ? "[" + body + "]" : body;
    if (parsed.is_object()) {
        // Moved, not copied: a copy of a JSON value recurses once per nesting level.
        nlohmann::json rows = nlohmann::json::array();
        rows.push_back(std::move(parsed));
        parsed = std::move(rows);
    }
    for (const auto& row : parsed)
        if (!row.is_object()) throw badBody("All object keys must match");

    if (columns) {
        payload.columns = *columns;
    } else if (!parsed.empty()) {
        payload.columns = keysOf(parsed.front());
        std::set<std::string> first(payload.columns.begin(), payload.columns.end());
        for (const auto& row : parsed) {
            auto keys = keysOf(row);
            if (std::set<std::string>(keys.begin(), keys.end()) != first) throw badBody("All object keys must match");
        }
    }
    requireColumns(table, payload.columns);
    bool someAbsent = columns && std::any_of(parsed.begin(), parsed.end(), [&](const nlohmann::json& row) {
                          return std::any_of(columns->begin(), columns->end(),
                                             [&](const std::string& c) { return !row.contains(c); });
                      });
    payload.absentTakeDefault = missingDefault && someAbsent;
    payload.rows = std::move(parsed);
    return payload;
}

SqlStatement buildWriteStatement(const WriteOrder& order, const ReadNode& plan)
{
    SqlBuilder builder;
    if (order.kind == WriteOrder::Kind::Update && order.payload.columns.empty()) {
        // Nothing to set: no row changes, but an unfiltered request is still refused.
        whereSql(builder, plan, "UPDATE");
        std::string none = "SELECT NULL::bigint AS total, 0::bigint AS page_total, '[]' AS body, 0 AS inserted";
        return {order.returning ? none : "SELECT 1 WHERE FALSE", {}};
    }
    std::string mutation = mutationSql(builder, order, plan);
    if (!order.returning) return {mutation, std::move(builder.params())};

    // Only an upsert returns rows it did not insert. Reading xmax takes the privilege on the whole
    // table, so plain inserts do without it.
    const bool tracksInserts = order.kind == WriteOrder::Kind::Insert
                               && order.resolution == Preferences::Resolution::MergeDuplicates && !plan.table->isView;
    const auto columns = returnedColumns(plan, order.representation);
    std::string returned = columns ? quotedList(*columns, "\"t0\".") : "\"t0\".*";
    if (!returned.empty()) returned += ", ";
    mutation += " RETURNING " + returned + (tracksInserts ? "(\"t0\".xmax = 0)" : "TRUE") + " AS pgrst_inserted";
    SqlBuilder::RowsOptions options;
    options.filters = false;
    options.paging = false;
    options.json = order.representation;
    options.extraColumns = ", \"t0\".pgrst_inserted AS ins";
    std::string rows = builder.selectRows(plan, "pgrst_mut", "\"t0\"", options);
    std::string body = order.representation ? "COALESCE(json_agg(s.j), '[]')::text" : "NULL::text";
    std::string sql = "WITH pgrst_mut AS (" + mutation + ") SELECT NULL::bigint AS total, count(*) AS page_total, "
                      + body + " AS body, count(*) FILTER (WHERE s.ins) AS inserted FROM (" + rows + ") s";
    return {sql, std::move(builder.params())};
}

}  // namespace teq::server::rest
