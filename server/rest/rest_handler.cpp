/*
 * Answers one REST request from its headers to its reply. RestRequest settles the media type,
 * schema and preferences, then either calls a function or plans a table access and runs it as a
 * read or a write. These steps share their results through members, so their order in run()
 * matters: the schema name comes before the schema, and the plan before any SQL. Statements run in
 * a RestTransaction on the asynchronous pool, while loading the schema and analyzing tables use
 * the helpers' pool. Failures are thrown as exceptions and become error replies in
 * handleRestRequest.
 */
#include "rest/rest_handler.h"

#include "rest/api_request.h"
#include "rest/prefer_parser.h"
#include "rest/read_plan.h"
#include "rest/rest_error.h"
#include "rest/rest_response.h"
#include "rest/rest_transaction.h"
#include "rest/rpc_call.h"

#include <algorithm>
#include <cstring>
#include "rest/schema_cache.h"
#include "rest/sql_builder.h"
#include "rest/table_statistics.h"
#include "rest/write_statement.h"

namespace teq::server {

using namespace rest;

namespace {

const char* kSingularType = "application/vnd.pgrst.object+json";
const char* kRpcPrefix = "rpc/";

// The read with its body withheld when it exceeds `maxBytes`, and the body's size as a fifth
// column, so an oversized answer never leaves the database.
SqlStatement withResponseCap(SqlStatement statement, long long maxBytes)
{
    // Zero or less means no limit, and the result then keeps four columns instead of five; read()
    // tells the two apart by the row's size.
    if (maxBytes <= 0) return statement;
    // The limit goes last so that the placeholders already in the statement keep their numbers:
    // after two parameters it becomes `$3::bigint`.
    statement.params.push_back(std::to_string(maxBytes));
    const std::string cap = "$" + std::to_string(statement.params.size()) + "::bigint";
    // An oversized body turns null while `bytes` still holds its length. A body that was null from
    // the start leaves both null, so the two cases can't be confused.
    statement.sql = "SELECT r.total, r.page_total, CASE WHEN octet_length(r.body) <= " + cap
                    + " THEN r.body END AS body, r.inserted, octet_length(r.body) AS bytes FROM (" + statement.sql
                    + ") r";
    return statement;
}

RestError responseTooLarge(long long bytes, long long maxBytes)
{
    return RestError(413, "54000",
                     "The response is larger than the server's limit of " + std::to_string(maxBytes) + " bytes",
                     "It would have been " + std::to_string(bytes) + " bytes",
                     "Ask for fewer rows or columns (limit, select or a Range header) and page through the rest");
}

std::string lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The media type the Accept header asks for, the first one offered that can be written; 415
// when none can.
Media chooseMedia(const HttpRequestData& request)
{
    // Only the order of the offers counts and quality values are ignored: `text/html,
    // text/csv;q=0.5, application/json` gives CSV.
    std::string accept = lower(request.header("accept").toStdString());
    if (accept.empty()) return Media::Json;
    size_t start = 0;
    while (start <= accept.size()) {
        size_t end = accept.find(',', start);
        if (end == std::string::npos) end = accept.size();
        std::string offered = accept.substr(start, end - start);
        // Spaces are dropped throughout, so `; nulls=stripped` is also found by the search for
        // `;nulls=stripped`.
        offered.erase(std::remove(offered.begin(), offered.end(), ' '), offered.end());
        const std::string type = offered.substr(0, offered.find(';'));
        if (type == kSingularType) return Media::Singular;
        if (type == "text/csv") return Media::Csv;
        if (type == "application/vnd.pgrst.array+json")
            return offered.find(";nulls=stripped") != std::string::npos ? Media::StrippedNulls : Media::Json;
        if (type == "application/json" || type == "*/*" || type == "application/*") return Media::Json;
        start = end + 1;
    }
    throw RestError(415, "PGRST107", "None of these media types are available: " + accept);
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// The schema a read names in Accept-Profile, a write in Content-Profile; the first exposed one
// when it names none.
std::string requestedSchema(const HttpRequestData& request, const std::string& method,
                            const std::vector<std::string>& exposedSchemas)
{
    // A function called with POST counts as a write here, even if it only reads. The list of
    // exposed schemas must not be empty, since its first entry is the default.
    const bool reads = method == "GET" || method == "HEAD";
    const std::string named = request.header(reads ? "accept-profile" : "content-profile").toStdString();
    if (named.empty()) return exposedSchemas.front();
    if (std::find(exposedSchemas.begin(), exposedSchemas.end(), named) == exposedSchemas.end())
        throw RestError(406, "PGRST106", "The schema must be one of the following: " + joinedNames(exposedSchemas));
    return named;
}

// `Range: 0-24` on a read narrows the page like offset/limit.
void applyRangeHeader(const HttpRequestData& request, ReadNode& plan)
{
    std::string range = request.header("range").toStdString();
    size_t dash = range.find('-');
    if (range.empty() || dash == 0 || dash == std::string::npos) return;
    std::string first = range.substr(0, dash), last = range.substr(dash + 1);
    // Eighteen digits always fit in a long long, so stoll can't overflow below. A range with a
    // unit, such as `bytes=0-24`, fails the digit test and is ignored, not refused.
    if (first.size() > 18 || last.size() > 18 || first.find_first_not_of("0123456789") != std::string::npos
        || last.find_first_not_of("0123456789") != std::string::npos)
        return;
    long long from = std::stoll(first);
    // The range counts from the URL's offset: `offset=10` with `Range: 5-9` starts at row 15 and
    // takes 5 rows.
    plan.offset = plan.offset.value_or(0) + from;
    // An open range such as `10-`, or one that ends before it starts, moves only the offset.
    if (!last.empty() && std::stoll(last) >= from) {
        long long count = std::stoll(last) - from + 1;
        // The header can narrow a limit given in the URL but never widen it.
        plan.limit = plan.limit ? std::min(*plan.limit, count) : count;
    }
}

long long number(const PgParam& value)
{
    // SQL NULL reads as zero, so callers that must tell the two apart test the column first.
    return value ? std::stoll(*value) : 0;
}

// "Plan Rows" of the top node of EXPLAIN (FORMAT JSON).
long long plannedRows(const PgResult& explained)
{
    if (explained.rows.empty() || !explained.rows.front().at(0)) return 0;
    // With exceptions turned off, malformed text gives a discarded value, which is not an array
    // and so counts as zero rows.
    const auto plan = nlohmann::json::parse(*explained.rows.front().at(0), nullptr, false);
    if (!plan.is_array() || plan.empty()) return 0;
    return static_cast<long long>(plan[0]["Plan"].value("Plan Rows", 0.0));
}

RestError tooManyAffected(long long rows)
{
    return RestError(400, "PGRST124", "Query result exceeds max-affected preference constraint",
                     "The query affects " + std::to_string(rows) + " rows");
}

RestError singularMismatch(long long rows)
{
    return RestError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                     "The result contains " + std::to_string(rows) + " rows");
}

// Serves a single request: run() fills the members and read() changes the plan, so an object is
// not reused. It keeps references to the request and the login, which must outlive it across every
// suspension.
class RestRequest {
public:
    RestRequest(RestState& state, AsyncDbPool& pool, DbPool& helpers, const HttpRequestData& request,
                const AuthContext& auth)
        : state_(state), pool_(pool), helpers_(helpers), request_(request), auth_(auth),
          method_(request.method.toStdString())
    {
    }

    QCoro::Task<HttpReply> run()
    {
        if (method_ != "GET" && method_ != "HEAD" && method_ != "POST" && method_ != "PATCH" && method_ != "DELETE")
            throw RestError(405, "PGRST117", "Unsupported HTTP method: " + method_);
        media_ = chooseMedia(request_);
        singular_ = media_ == Media::Singular;
        schemaName_ = requestedSchema(request_, method_, state_.exposedSchemas);
        schema_ = co_await currentSchema();
        prefs_ = parsePrefer(request_.header("prefer").toStdString());
        // Unknown preferences are ignored unless the client asked for strict handling, and then
        // the first one is named.
        if (prefs_.strict && !prefs_.unknown.empty())
            throw RestError(400, "PGRST122", "Invalid preferences given with handling=strict",
                            "Invalid preferences: " + prefs_.unknown.front());
        const std::string resource = request_.resource.toStdString();
        HttpReply reply;
        if (resource.rfind(kRpcPrefix, 0) == 0) {
            reply = co_await callFunction(resource.substr(std::strlen(kRpcPrefix)));
        } else {
            table_ = schema_->table(resource);
            if (!table_)
                throw RestError(404, "PGRST205",
                                "Could not find the table '" + schemaName_ + "." + resource + "' in the schema cache");
            // Parsing and planning come before a connection is taken for the statement, so a bad
            // column or embed costs no transaction.
            api_ = parseApiRequest(decodeQueryString(request_.rawQuery.toStdString()));
            plan_ = planRead(*schema_, *table_, api_);
            if (method_ == "GET" || method_ == "HEAD")
                reply = co_await read();
            else
                reply = co_await write();
        }
        // Reached only on success; an error leaves run() by exception and carries neither of these
        // headers.
        std::string applied = appliedPreferences(prefs_, method_ != "GET" && method_ != "HEAD");
        if (!applied.empty()) reply.headers.push_back({"preference-applied", QByteArray::fromStdString(applied)});
        if (state_.exposedSchemas.size() > 1)
            reply.headers.push_back({"content-profile", QByteArray::fromStdString(schemaName_)});
        // The read is run in full for HEAD too, so its status and content-range match those of a
        // GET.
        if (method_ == "HEAD") reply.body.clear();
        co_return reply;
    }

private:
    RestState& state_;
    AsyncDbPool& pool_;
    DbPool& helpers_;
    const HttpRequestData& request_;
    const AuthContext& auth_;
    std::string method_;
    std::string schemaName_;
    Media media_ = Media::Json;
    bool singular_ = false;
    // Shared ownership keeps this schema alive while the request uses it, even if a reload
    // replaces the cached one; `table_` and `plan_` point into it.
    std::shared_ptr<const SchemaCache> schema_;
    const Table* table_ = nullptr;
    ApiRequest api_;
    Preferences prefs_;
    ReadNode plan_;
    // Stays true for table reads and is changed only by function calls; writes pass their own
    // value to begin().
    bool readOnly_ = true;
    // Has to be a member because `table_` and the plan point at it while read() runs.
    Table functionRows_;  // what a row-returning function gives, read like a table
    RowSource source_;  // where the rows are read from when not the table itself

    // The schema is read from the catalog on a helper's connection once, and again after a reload.
    QCoro::Task<std::shared_ptr<const SchemaCache>> currentSchema()
    {
        // The common case: a schema that is already loaded needs no helper connection.
        if (auto loaded = state_.schemas.loaded(schemaName_)) co_return loaded;
        // Made outside the co_await, see DbPool::runAwaited.
        auto load = [&schemas = state_.schemas, name = schemaName_](PgConnection& db) {
            return schemas.cached(db, name);
        };
        co_return co_await helpers_.runAwaited(std::move(load));
    }

    QCoro::Task<RestTransaction> begin(bool readOnly)
    {
        DbLease db = co_await pool_.acquire();
        // The connection lease moves into the transaction, which holds it from then on.
        co_return RestTransaction(std::move(db), auth_, method_, "/" + request_.resource.toStdString(), readOnly,
                                  state_.limits.statementTimeout.count());
    }

    // A function is called in a read-only transaction unless it may write and the request may too.
    QCoro::Task<HttpReply> callFunction(std::string name)
    {
        if (method_ != "GET" && method_ != "HEAD" && method_ != "POST")
            throw RestError(405, "PGRST117", "Unsupported HTTP method: " + method_);
        QueryParams params = decodeQueryString(request_.rawQuery.toStdString());
        // A POST takes its arguments from the body alone, which leaves the query string for
        // selecting and filtering the returned rows.
        RpcArguments arguments = method_ == "POST" ? argumentsFromBody(request_.body.toStdString(), prefs_.singleObject)
                                                   : argumentsFromQuery(*schema_, name, params);
        const Function& function = chooseFunction(*schema_, name, arguments);
        // `v` is PostgreSQL's mark for a volatile function. A stable or immutable one is read-only
        // even with POST, and a GET is read-only whatever the function, so a write inside it fails
        // in the database.
        readOnly_ = method_ != "POST" || function.volatility != 'v';
        // The arguments are copied into the source, because it is a member that is called later,
        // and twice when a planned count is wanted.
        source_ = [&function, arguments](SqlBuilder& builder) { return callSource(builder, function, arguments); };
        if (!function.returnsRows()) co_return co_await callScalar(function);
        // From here on the result is treated as a table, so select, filters, order and limits work
        // on it as on a real one.
        functionRows_ = resultTable(*schema_, function);
        table_ = &functionRows_;
        api_ = parseApiRequest(params);
        plan_ = planRead(*schema_, *table_, api_);
        co_return co_await read();
    }

    // A function's value as it is (one JSON value), or the values of a set-returning one as an array.
    QCoro::Task<HttpReply> callScalar(const Function& function)
    {
        SqlBuilder builder;
        // Must run before the statement takes the builder's parameters, since this call is what
        // adds them.
        const std::string source = source_(builder);
        // json_agg over no rows gives NULL, hence the COALESCE to an empty array.
        const std::string value = function.returnsVoid  ? "NULL::text"
                                  : function.returnsSet ? "COALESCE(json_agg(s.v), '[]')::text"
                                                        : "to_json(s.v)::text";
        SqlStatement statement{"SELECT " + value + " FROM " + source + " s", std::move(builder.params())};
        RestTransaction transaction = co_await begin(readOnly_);
        PgResult result = co_await transaction.runAndCommit(std::move(statement));
        if (function.returnsVoid) co_return jsonReply(204, {}, false);
        // A missing row and an SQL NULL both end up as the JSON text `null`.
        PgParam body = result.rows.empty() ? PgParam{} : result.rows.front().at(0);
        co_return jsonReply(200, body.value_or("null"), false);
    }

    QCoro::Task<HttpReply> read()
    {
        applyRangeHeader(request_, plan_);
        const RestLimits& limits = state_.limits;
        // Applied after the Range header, so neither it nor the URL can exceed the server's limit:
        // with a maximum of 1000, `limit=5000` and no limit at all both give 1000.
        if (limits.maxRows > 0) plan_.limit = std::min(plan_.limit.value_or(limits.maxRows), limits.maxRows);
        const bool exactCount = prefs_.count == "exact";
        const bool plannedCount = prefs_.count == "planned" || prefs_.count == "estimated";
        // An estimated count asks for the real total as well, because it can't be known beforehand
        // which of the two will be reported.
        SqlStatement statement =
            withResponseCap(buildReadStatement(plan_, exactCount || prefs_.count == "estimated", source_, media_),
                            limits.maxResponseBytes);
        RestTransaction transaction = co_await begin(readOnly_);
        std::optional<long long> planned;
        // Run before the main statement because that one also commits; both share one transaction.
        if (plannedCount) {
            PgResult explained = co_await transaction.run(buildPlannedCountStatement(plan_, source_));
            planned = plannedRows(explained);
        }
        PgResult result = co_await transaction.runAndCommit(std::move(statement));

        const auto& row = result.rows.at(0);
        // The fifth column exists only when a limit is set. A null body with a known size means
        // the body was withheld.
        if (row.size() > 4 && !row[2] && row[4]) throw responseTooLarge(number(row[4]), limits.maxResponseBytes);
        std::optional<long long> total = planned;
        // The total is null when the statement wasn't asked to count, and the planner's figure, if
        // there is one, then stays.
        if (row[0]) total = number(row[0]);
        // An estimated count is exact while the rows fit in one answer, the planner's beyond that.
        if (prefs_.count == "estimated" && total && limits.maxRows > 0 && *total > limits.maxRows) total = planned;
        if (prefs_.count == "planned") total = planned;
        long long rows = number(row[1]);
        long long lower = plan_.offset.value_or(0);
        // No rows is a mismatch too, not an empty object.
        if (singular_ && rows != 1) throw singularMismatch(rows);
        // An offset equal to the total is allowed and gives an empty page: offset 20 of 20 rows
        // passes, 21 doesn't.
        if (total && lower > *total)
            throw RestError(416, "PGRST103", "Requested range not satisfiable",
                            "An offset of " + std::to_string(lower) + " was requested, but there are only "
                                + std::to_string(*total) + " rows.");
        // 25 rows of a known 100 give 206. Without a count nothing tells that the page is partial,
        // so the answer is 200.
        int status = total && rows < *total ? 206 : 200;
        std::string body = row[2].value_or(media_ == Media::Csv ? "" : "[]");
        HttpReply reply = mediaReply(status, singular_ ? singleElement(body) : body, media_);
        reply.headers.push_back({"content-range", QByteArray::fromStdString(contentRange(lower, rows, total))});
        co_return reply;
    }

    WriteOrder writeOrder()
    {
        WriteOrder order;
        bool representation = prefs_.returnPref == Preferences::Return::Representation;
        if (method_ == "POST") {
            order.kind = WriteOrder::Kind::Insert;
            order.resolution = prefs_.resolution;
            // Without an explicit conflict target the primary key decides what a duplicate is. The
            // names may come from the URL, so each must be a column of the table.
            order.conflictColumns = api_.onConflict.value_or(table_->primaryKey);
            for (const auto& column : order.conflictColumns) requireColumn(*table_, column);
        } else {
            order.kind = method_ == "PATCH" ? WriteOrder::Kind::Update : WriteOrder::Kind::Delete;
        }
        // A delete has no payload and its request body is not read.
        if (order.kind != WriteOrder::Kind::Delete)
            order.payload = readPayload(*table_, request_.body.toStdString(), api_.columns, prefs_.missingDefault,
                                        order.kind == WriteOrder::Kind::Update);
        order.representation = representation;
        // Telling inserts from updates needs the returned rows; so does a representation.
        order.returning = representation || order.resolution == Preferences::Resolution::MergeDuplicates;
        return order;
    }

    QCoro::Task<HttpReply> write()
    {
        // The payload and the SQL are built before a connection is taken, so a malformed body
        // fails without opening a transaction.
        WriteOrder order = writeOrder();
        SqlStatement statement = buildWriteStatement(order, plan_);
        RestTransaction transaction = co_await begin(false);
        // Only a single-object answer, or a cap on the rows affected, can still refuse the rows once
        // they are written.
        const bool capped = prefs_.strict && prefs_.maxAffected && order.kind != WriteOrder::Kind::Insert;
        const bool mayRefuse = singular_ || capped;
        PgResult result;
        // When the rows may still be refused, the transaction stays open so the checks below can
        // undo the write; otherwise statement and commit go together.
        if (mayRefuse)
            result = co_await transaction.run(std::move(statement));
        else
            result = co_await transaction.runAndCommit(std::move(statement));

        // Without returned rows the server's affected count is the only source, and for an insert
        // each affected row is a new one. With them, the counts in the result row replace it.
        long long rows = result.affected;
        long long inserted = rows;
        std::string body;
        if (order.returning) {
            const auto& row = result.rows.at(0);
            rows = number(row[1]);
            inserted = number(row[3]);
            body = row[2].value_or("");
        }
        if (singular_ && rows != 1) {
            // Rolled back before throwing, so a client that gets this error finds the data
            // unchanged.
            co_await transaction.rollback();
            throw singularMismatch(rows);
        }
        if (capped && rows > *prefs_.maxAffected) {
            co_await transaction.rollback();
            throw tooManyAffected(rows);
        }
        // Commits only once both checks have passed; in the other case runAndCommit has already
        // done so.
        if (mayRefuse) co_await transaction.commit();
        const std::string qualified = SqlBuilder::table(*table_);
        // Comes after the commit, so the statistics include the new rows. The tests are in this
        // order so that dueForAnalyze is asked only for inserts into real tables. The helper is
        // awaited, so the reply waits for the analysis.
        if (order.kind == WriteOrder::Kind::Insert && !table_->isView
            && state_.inserts.dueForAnalyze(qualified, inserted)) {
            // Made outside the co_await, see DbPool::runAwaited.
            auto analyze = [&inserts = state_.inserts, qualified](PgConnection& db) {
                inserts.analyzeTable(db, qualified);
            };
            co_await helpers_.runAwaited(std::move(analyze));
        }
        co_return writeReply(order, rows, inserted, body);
    }

    HttpReply writeReply(const WriteOrder& order, long long rows, long long inserted, const std::string& body)
    {
        std::optional<long long> total;
        // The kind of count makes no difference for a write, since the number of rows is already
        // known.
        if (prefs_.count) total = rows;
        int status;
        std::string range;
        if (order.kind == WriteOrder::Kind::Insert) {
            // An upsert that only changed existing rows gives 200. One new row among them is
            // enough for 201, and so is an insert that touched no row.
            bool allUpdated = order.resolution == Preferences::Resolution::MergeDuplicates && rows > 0 && inserted == 0;
            status = allUpdated ? 200 : 201;
            range = contentRange(0, 0, total);
        } else {
            status = order.representation ? 200 : 204;
            // Only an update reports a row range; a delete passes zero rows, as an insert does.
            range = contentRange(0, order.kind == WriteOrder::Kind::Update ? rows : 0, total);
        }
        // Rows may have been returned merely to count inserts, so the body is sent only if the
        // client asked for it.
        std::string shown = order.representation ? (singular_ ? singleElement(body) : body) : std::string();
        HttpReply reply = jsonReply(status, shown, singular_ && order.representation);
        reply.headers.push_back({"content-range", QByteArray::fromStdString(range)});
        return reply;
    }
};

}  // namespace

// The request and the login are taken by value so that they live in the coroutine's frame, since
// RestRequest refers to them after each suspension. The state and both pools are references and
// must outlive the task.
QCoro::Task<HttpReply> handleRestRequest(RestState& state, AsyncDbPool& pool, DbPool& helpers, HttpRequestData request,
                                         AuthContext auth)
{
    try {
        RestRequest rest(state, pool, helpers, request, auth);
        co_return co_await rest.run();
    } catch (const RestError& error) {
        // Caught before std::exception, its base class, which would otherwise turn a chosen status
        // such as 404 into 500.
        co_return errorReply(error);
    } catch (const std::exception& error) {
        co_return errorReply(RestError(500, "PGRST000", error.what()));
    }
}

}  // namespace teq::server
