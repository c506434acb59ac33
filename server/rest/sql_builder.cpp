/*
 * Turns a ReadNode tree into one SQL statement with its parameters, so that PostgreSQL itself
 * builds the JSON or CSV body. selectRows() and embedJoin() call each other to nest every embed as
 * a lateral join, and fieldValue() then picks the embed's result up through its alias. Text
 * fragments are put together in C++, while request values go through param() and become numbered
 * placeholders. One SqlBuilder serves a whole statement, because the placeholder numbers and the
 * alias counter run across all its fragments.
 */
#include "rest/sql_builder.h"

#include "rest/rest_error.h"

#include <algorithm>

namespace teq::server::rest {

namespace {

// json_build_object takes at most 100 arguments; wider rows are built in chunks and joined.
constexpr size_t kPairsPerChunk = 50;

// The separator is added once the output holds text, so the parts are expected to be non-empty.
std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

// The operators that condition() handles itself, "is", "in" and the full-text ones, are absent
// here.
const char* binaryOperator(const std::string& op)
{
    static const std::map<std::string, const char*> ops = {
        {"eq", "="},
        {"neq", "<>"},
        {"gt", ">"},
        {"gte", ">="},
        {"lt", "<"},
        {"lte", "<="},
        {"like", "LIKE"},
        {"ilike", "ILIKE"},
        {"match", "~"},
        {"imatch", "~*"},
        {"isdistinct", "IS DISTINCT FROM"},
        {"cs", "@>"},
        {"cd", "<@"},
        {"ov", "&&"},
        {"sl", "<<"},
        {"sr", ">>"},
        {"nxr", "&<"},
        {"nxl", "&>"},
        {"adj", "-|-"},
    };
    auto found = ops.find(op);
    return found == ops.end() ? nullptr : found->second;
}

// The null result doubles as the test in condition() for whether the operator is a full-text one.
const char* fullTextFunction(const std::string& op)
{
    if (op == "fts") return "to_tsquery";
    if (op == "plfts") return "plainto_tsquery";
    if (op == "phfts") return "phraseto_tsquery";
    if (op == "wfts") return "websearch_to_tsquery";
    return nullptr;
}

// `*` stands for `%` in like patterns.
std::string likePattern(std::string value)
{
    // A "%" or "_" already in the value keeps its LIKE meaning.
    for (auto& c : value)
        if (c == '*') c = '%';
    return value;
}

// A PostgreSQL array literal with every element quoted.
std::string arrayLiteral(const std::vector<std::string>& items)
{
    // Quoting each element keeps commas, braces and the word null as plain text: the items a,b and
    // null give {"a,b","null"}, two strings. An empty item becomes "" and an empty list {}.
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        out += i ? ",\"" : "\"";
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

}  // namespace

std::string SqlBuilder::param(PgParam value)
{
    // libpq would cut the text at a NUL byte and compare with what is left.
    if (value && value->find('\0') != std::string::npos)
        throw RestError(400, "22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
    // Placeholders count from 1, so the size after the push is the number of the new one.
    // Fragments may be placed in the SQL in another order than they were built, since each carries
    // its own number.
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
}

std::string SqlBuilder::keyParam(const std::string& key)
{
    // A key used in several places shares one parameter. The cast is part of the stored text
    // because json_build_object accepts any type and PostgreSQL could not infer one for a bare
    // placeholder; it also makes "->" look up a key and not an array index.
    auto found = keyParams_.find(key);
    if (found != keyParams_.end()) return found->second;
    std::string placeholder = param(key) + "::text";
    keyParams_.emplace(key, placeholder);
    return placeholder;
}

std::string SqlBuilder::newAlias(const char* prefix)
{
    // The quotes are part of the alias, so callers append ".j" or a column directly and must not
    // quote it again.
    return std::string("\"") + prefix + std::to_string(++aliasCounter_) + "\"";
}

std::string SqlBuilder::table(const Table& table)
{
    return PgConnection::quoteIdent(table.schema) + "." + PgConnection::quoteIdent(table.name);
}

std::string SqlBuilder::column(const std::string& alias, const std::string& name)
{
    return alias + "." + PgConnection::quoteIdent(name);
}

std::string SqlBuilder::fieldValue(const ReadNode& node, const OutputField& field, const std::string& alias,
                                   const std::vector<std::string>& embedAliases)
{
    // A computed field: the function receives the whole row through its alias, as in
    // "s"."f"("t0").
    if (!field.function.empty())
        return PgConnection::quoteIdent(node.table->schema) + "." + PgConnection::quoteIdent(field.function) + "("
               + alias + ")" + (field.castType.empty() ? "" : "::" + field.castType);
    const std::string cast = field.castType.empty() ? "" : "::" + field.castType;
    // Must come before the isEmbed test, since a spread field takes one key out of the embed and
    // not the embed's whole value.
    if (field.spread) return spreadValue(node.embeds[field.embedIndex], embedAliases[field.embedIndex], field.column);
    if (!field.isEmbed) {
        if (field.jsonPath.empty()) return column(alias, field.column) + cast;
        // "::" binds tighter than "->", so without the parentheses the cast would apply to the
        // last key and not to the extracted value.
        return "(" + column(alias, field.column) + jsonPath(field.jsonPath) + ")" + cast;
    }
    // json_agg over no rows is NULL, so a to-many embed without children becomes [] here. The
    // default is not applied inside the join, because the inner join and the embed checks in
    // selectRows() rely on that NULL. A to-one embed without a match stays null.
    const std::string& embedAlias = embedAliases[field.embedIndex];
    return node.embeds[field.embedIndex].relationship.toOne ? embedAlias + ".j"
                                                            : "COALESCE(" + embedAlias + ".j, '[]'::json)";
}

std::string SqlBuilder::jsonPath(const std::vector<JsonStep>& steps)
{
    std::string sql;
    for (const auto& step : steps)
        sql += std::string(step.asText ? " ->> " : " -> ") + param(step.key) + (step.isIndex ? "::int" : "::text");
    return sql;
}

// A key of a spread embed: its value, or for a to-many embed the array of its values.
std::string SqlBuilder::spreadValue(const ReadNode& child, const std::string& embedAlias, const std::string& key)
{
    if (child.relationship.toOne) return "(" + embedAlias + ".j -> " + keyParam(key) + ")";
    // With no children the alias's j is NULL, json_array_elements yields no rows, and the COALESCE
    // gives [].
    return "(SELECT COALESCE(json_agg(x.e -> " + keyParam(key) + "), '[]'::json) FROM json_array_elements(" + embedAlias
           + ".j) AS x(e))";
}

std::string SqlBuilder::jsonObject(const ReadNode& node, const std::string& alias,
                                   const std::vector<std::string>& embedAliases)
{
    std::vector<std::string> chunks;
    std::vector<std::string> pairs;
    auto flush = [&] {
        chunks.push_back("json_build_object(" + joined(pairs, ", ") + ")");
        pairs.clear();
    };
    for (const auto& field : node.fields) {
        pairs.push_back(keyParam(field.key) + ", " + fieldValue(node, field, alias, embedAliases));
        if (pairs.size() == kPairsPerChunk) flush();
    }
    // A node without fields still needs one chunk, which yields {}. When the fields fill the last
    // chunk exactly, no empty one may follow: it would leave a trailing comma in the joined text.
    if (!pairs.empty() || chunks.empty()) flush();
    if (chunks.size() == 1) return chunks.front();
    // Each chunk is a non-empty object: drop the inner braces and join the members.
    std::string text = "left(" + chunks.front() + "::text, -1)";
    // The first chunk lost its closing brace above; middle chunks lose both braces and the last
    // keeps its closing one. With 120 fields the chunks hold 50, 50 and 20 pairs. A middle chunk's
    // expression is written twice, which is fine for its placeholders, as a number may be
    // repeated.
    for (size_t i = 1; i < chunks.size(); ++i)
        text += " || ', ' || substr(" + chunks[i] + "::text, 2"
                + (i + 1 < chunks.size() ? ", length(" + chunks[i] + "::text) - 2)" : ")");
    return "(" + text + ")::json";
}

bool SqlBuilder::keysFitAsColumnNames(const ReadNode& node)
{
    // Longer names would be cut short; anything but printable ASCII stays a parameter.
    constexpr size_t kMaxNameBytes = 63;
    // Without fields there are no columns to name, while jsonObject() still yields {}.
    if (node.fields.empty()) return false;
    return std::all_of(node.fields.begin(), node.fields.end(), [](const OutputField& field) {
        return !field.key.empty() && field.key.size() <= kMaxNameBytes
               && std::all_of(field.key.begin(), field.key.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    });
}

std::string SqlBuilder::namedColumns(const ReadNode& node, const std::string& alias,
                                     const std::vector<std::string>& embedAliases)
{
    std::vector<std::string> columns;
    // A column name cannot be a parameter, so the key goes into the SQL text as a quoted
    // identifier.
    for (const auto& field : node.fields)
        columns.push_back(fieldValue(node, field, alias, embedAliases) + " AS " + PgConnection::quoteIdent(field.key));
    return joined(columns, ", ");
}

// Many-to-many: the child rows some row of the join table pairs with the parent row.
std::string SqlBuilder::junctionLink(const Relationship& rel, const std::string& parentAlias,
                                     const std::string& childAlias)
{
    // Both keys belong to the join table: targetKey points at the child and foreignKey at the
    // parent, with columns and refColumns paired by index. EXISTS keeps a child row single even
    // when several join rows pair it with the same parent, where a plain join would repeat it.
    const std::string junction = newAlias("j");
    std::vector<std::string> on;
    for (size_t i = 0; i < rel.targetKey->columns.size(); ++i)
        on.push_back(column(junction, rel.targetKey->columns[i]) + " = "
                     + column(childAlias, rel.targetKey->refColumns[i]));
    for (size_t i = 0; i < rel.foreignKey->columns.size(); ++i)
        on.push_back(column(junction, rel.foreignKey->columns[i]) + " = "
                     + column(parentAlias, rel.foreignKey->refColumns[i]));
    return "EXISTS (SELECT 1 FROM " + PgConnection::quoteIdent(rel.target->schema) + "."
           + PgConnection::quoteIdent(rel.foreignKey->table) + " AS " + junction + " WHERE " + joined(on, " AND ")
           + ")";
}

std::string SqlBuilder::embedJoin(const ReadNode& child, const std::string& parentAlias, const std::string& embedAlias)
{
    const Relationship& rel = child.relationship;
    std::string childAlias = newAlias("t");
    std::string source = table(*child.table);
    RowsOptions options;
    // The function takes the parent row as its argument, which works because the join is LATERAL
    // and can see the parent's alias.
    if (rel.function)
        source = PgConnection::quoteIdent(rel.function->schema) + "." + PgConnection::quoteIdent(rel.function->name)
                 + "(" + parentAlias + ")";
    else if (rel.targetKey)
        options.link.push_back(junctionLink(rel, parentAlias, childAlias));
    for (const auto& [sourceColumn, targetColumn] : rel.joinColumns())
        options.link.push_back(column(childAlias, targetColumn) + " = " + column(parentAlias, sourceColumn));
    options.json = !child.countOnly;
    std::string rows = selectRows(child, source, childAlias, options);

    bool inner = child.join == JoinType::Inner;
    // A to-one embed uses its row's j as it is; a to-many embed collapses its rows into one array,
    // so the join does not multiply the parent rows.
    std::string sub = rel.toOne ? rows : "SELECT json_agg(s.j) AS j FROM (" + rows + ") s";
    if (child.countOnly) {
        const std::string count = "json_build_object(" + keyParam("count") + ", count(*))";
        // The count keeps the shape of the relationship: {"count": 1} for to-one, [{"count": 3}]
        // for to-many.
        sub = "SELECT " + (rel.toOne ? count : "json_build_array(" + count + ")") + " AS j FROM (" + rows + ") s";
    }
    // json_agg returns a row even when there are no children, so INNER JOIN ... ON TRUE would keep
    // every parent. Testing j for NULL drops the childless ones. A to-one row query returns no row
    // without a match, and the join itself then drops the parent.
    std::string on = inner && !rel.toOne ? embedAlias + ".j IS NOT NULL" : "TRUE";
    return std::string(inner ? " INNER" : " LEFT") + " JOIN LATERAL (" + sub + ") AS " + embedAlias + " ON " + on;
}

std::string SqlBuilder::selectRows(const ReadNode& node, const std::string& source, const std::string& alias,
                                   const RowsOptions& options)
{
    std::vector<std::string> embedAliases;
    std::string joins;
    // embedAliases runs parallel to node.embeds, because fields and embed checks look aliases up
    // by embedIndex. The joins are built even when no JSON is wanted: inner embeds and embed
    // checks affect which rows remain.
    for (const auto& child : node.embeds) {
        embedAliases.push_back(newAlias("e"));
        joins += embedJoin(child, alias, embedAliases.back());
    }
    std::string row = "1 AS j";
    if (options.json)
        row = options.namedColumns ? namedColumns(node, alias, embedAliases)
                                   : jsonObject(node, alias, embedAliases) + " AS j";
    std::string sql = "SELECT " + row + options.extraColumns + " FROM " + source + " AS " + alias + joins;
    // The link conditions tie an embed to its parent row and apply even when filters are switched
    // off.
    std::vector<std::string> where = options.link;
    if (options.filters) {
        for (auto& condition : conditions(node, alias)) where.push_back(std::move(condition));
        // For a to-many embed that collects JSON, j is NULL exactly when no child row is left
        // after the embed's own filters, so this tests for the presence of related rows.
        for (const auto& check : node.embedChecks)
            where.push_back(embedAliases[check.embedIndex] + ".j IS " + (check.isNull ? "NULL" : "NOT NULL"));
    }
    sql += " WHERE " + (where.empty() ? std::string("TRUE") : joined(where, " AND "));
    if (options.order) sql += orderBy(node, alias);
    // Inside an embed this sits in the lateral subquery, so the limit counts per parent row and
    // not over the whole result.
    if (options.paging && node.limit) sql += " LIMIT " + param(std::to_string(*node.limit));
    if (options.paging && node.offset) sql += " OFFSET " + param(std::to_string(*node.offset));
    return sql;
}

std::vector<std::string> SqlBuilder::conditions(const ReadNode& node, const std::string& alias)
{
    std::vector<std::string> out;
    // The filters and logic trees stay separate entries; selectRows() joins them with AND.
    for (const auto& filter : node.filters) out.push_back(condition(filter, alias));
    for (const auto& tree : node.logic) out.push_back(logic(tree, alias));
    return out;
}

std::string SqlBuilder::condition(const Condition& c, const std::string& alias)
{
    std::string col =
        c.jsonPath.empty() ? column(alias, c.column) : "(" + column(alias, c.column) + jsonPath(c.jsonPath) + ")";
    std::string sql;
    if (c.op == "is") {
        static const std::map<std::string, const char*> tests = {
            {"null", " IS NULL"}, {"true", " IS TRUE"}, {"false", " IS FALSE"}, {"unknown", " IS UNKNOWN"}};
        // IS takes a keyword and not a parameter, so the value is mapped to fixed text. It must be
        // one of the four, as at() throws for anything else.
        sql = col + tests.at(c.value);
    } else if (c.op == "in") {
        // The whole list travels as one array parameter, so its length does not change the number
        // of placeholders. An empty list matches no row.
        sql = col + " = ANY(" + param(arrayLiteral(c.list)) + ")";
    } else if (const char* function = fullTextFunction(c.op)) {
        std::string language = c.language.empty() ? "" : param(c.language) + "::regconfig, ";
        sql = col + " @@ " + function + "(" + language + param(c.value) + ")";
    } else {
        bool like = c.op == "like" || c.op == "ilike";
        std::string value = param(like ? likePattern(c.value) : c.value);
        std::string op = binaryOperator(c.op);
        if (c.quantifier.empty())
            sql = col + " " + op + " " + value;
        else
            sql = col + " " + op + (c.quantifier == "any" ? " ANY(" : " ALL(") + value + ")";
    }
    // NOT of NULL is still NULL, so a negated comparison such as NOT (col = $1) also leaves out
    // rows where the column is NULL.
    return c.negated ? "NOT (" + sql + ")" : sql;
}

std::string SqlBuilder::logic(const LogicNode& tree, const std::string& alias)
{
    // A leaf returns early because condition() applies the negation stored in the condition
    // itself; tree.negated is read for groups only.
    if (tree.isCondition) return condition(tree.condition, alias);
    std::vector<std::string> parts;
    for (const auto& child : tree.children) parts.push_back(logic(child, alias));
    // The parentheses keep nested groups intact, as in (a AND (b OR c)), and let NOT cover the
    // whole group.
    std::string sql = "(" + joined(parts, tree.isOr ? " OR " : " AND ") + ")";
    return tree.negated ? "NOT " + sql : sql;
}

std::string SqlBuilder::orderBy(const ReadNode& node, const std::string& alias)
{
    if (node.order.empty()) return {};
    std::vector<std::string> terms;
    for (const auto& term : node.order) {
        std::string sql = (term.jsonPath.empty() ? column(alias, term.column)
                                                 : "(" + column(alias, term.column) + jsonPath(term.jsonPath) + ")")
                          + (term.descending ? " DESC" : " ASC");
        // Without an explicit choice PostgreSQL's default holds: nulls come last for ASC and first
        // for DESC.
        if (term.nulls == OrderTerm::Nulls::First) sql += " NULLS FIRST";
        if (term.nulls == OrderTerm::Nulls::Last) sql += " NULLS LAST";
        terms.push_back(sql);
    }
    return " ORDER BY " + joined(terms, ", ");
}

namespace {

// Options for counting all matching rows: no limit or offset, so the total covers every page, and
// no sorting or JSON, which would not change the number. Filters stay on.
SqlBuilder::RowsOptions countingRows()
{
    SqlBuilder::RowsOptions counting;
    counting.paging = false;
    counting.order = false;
    counting.json = false;
    return counting;
}

std::string csvHeader(const ReadNode& plan)
{
    std::string header;
    // Uses the field order, the same order in which namedColumns() lists the values of each line.
    for (const auto& field : plan.fields) header += (header.empty() ? "" : ",") + field.key;
    return header;
}

}  // namespace

SqlStatement buildReadStatement(const ReadNode& plan, bool withCount, const RowSource& source, Media media)
{
    SqlBuilder builder;
    // The source is called once and its text used for both the count and the page, so its
    // parameters are registered a single time.
    const std::string from = source ? source(builder) : SqlBuilder::table(*plan.table);
    // Without a count the column is still present as a typed NULL, so the result has the same
    // columns either way.
    std::string total = "NULL::bigint";
    if (withCount)
        total = "(SELECT count(*) FROM (" + builder.selectRows(plan, from, "\"c0\"", countingRows()) + ") c)";
    // Rows made of named columns turn into JSON in one step, as whole records: cheaper per row
    // than building each object from key/value pairs.
    SqlBuilder::RowsOptions page;
    // CSV needs real columns whatever the keys look like, because each line is made from the text
    // form of a whole record.
    page.namedColumns = media == Media::Csv || SqlBuilder::keysFitAsColumnNames(plan);
    std::string rows = builder.selectRows(plan, from, "\"t0\"", page);
    // json_agg gives NULL for an empty page, hence the fallback to an empty array.
    std::string body = "COALESCE(json_agg(" + std::string(page.namedColumns ? "s.*" : "s.j") + "), '[]')";
    if (media == Media::StrippedNulls) body = "json_strip_nulls(" + body + ")";
    if (media == Media::Csv)
        body = builder.param(csvHeader(plan))
               + "::text || COALESCE(chr(10) || string_agg(substr(s::text, 2, "
                 "length(s::text) - 2), chr(10)), '')";
    std::string sql = "SELECT " + total + " AS total, count(*) AS page_total, (" + body
                      + ")::text AS body, 0 AS inserted FROM (" + rows + ") s";
    return {sql, std::move(builder.params())};
}

SqlStatement buildPlannedCountStatement(const ReadNode& plan, const RowSource& source)
{
    SqlBuilder builder;
    const std::string from = source ? source(builder) : SqlBuilder::table(*plan.table);
    // EXPLAIN without ANALYZE plans the query but does not run it, so the row count in the plan is
    // the planner's estimate. The counting options matter here, as a LIMIT would cap that
    // estimate.
    std::string sql = "EXPLAIN (FORMAT JSON) " + builder.selectRows(plan, from, "\"c0\"", countingRows());
    return {sql, std::move(builder.params())};
}

}  // namespace teq::server::rest
