/*
 * Moves one change from the feed table to the subscribers entitled to it. The row is removed and
 * read, its table's columns and key are looked up, and the subscriptions are matched in memory
 * first, so the database is asked only about callers that have a matching binding. For inserts and
 * updates it then checks each distinct role and claims pair under that role's own rights.
 * Deliveries with the same binding ids share one payload.
 */
#include "realtime/change_dispatch.h"

#include "auth/jwt.h"
#include "http/gateway.h"
#include "http/json_reply.h"

#include <algorithm>
#include <map>
#include <memory>

namespace teq::server {

namespace {

using Json = nlohmann::ordered_json;

struct Change {
    std::string schema;
    std::string table;
    std::string type;
    Json record;
    Json oldRecord;
    std::string commitTimestamp;
};

struct TableShape {
    Json columns = Json::array();  // [{name, type}] in column order
    std::vector<std::string> primaryKey;
    bool replicaIdentityFull = false;
};

// Deleting and reading in one statement means a change can be taken once; a second call with the
// same id, or one after pruning, gets nullopt. A NULL record column becomes JSON null, and text
// that does not parse becomes a discarded value rather than an exception.
std::optional<Change> takeChange(PgConnection& db, long long changeId)
{
    const PgResult taken = db.exec(
        "delete from realtime.teq_changes where id = $1 returning schema_name, table_name, type, record::text, "
        "old_record::text, to_char(commit_timestamp at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')",
        {std::to_string(changeId)});
    if (!taken.ok || taken.rows.empty()) return std::nullopt;
    const auto& row = taken.rows.front();
    auto parse = [](const std::optional<std::string>& text) {
        return text ? Json::parse(*text, nullptr, false) : Json();
    };
    return Change{row[0].value_or(""), row[1].value_or(""), row[2].value_or(""), parse(row[3]), parse(row[4]),
                  row[5].value_or("")};
}

// Catalog facts per table; the worker thread is the only user, and tables are not altered
// while the server runs.
const TableShape& tableShape(PgConnection& db, const std::string& schema, const std::string& table)
{
    thread_local std::map<std::pair<std::string, std::string>, TableShape> cache;
    const auto key = std::make_pair(schema, table);
    // An entry without columns comes from a failed query or an unknown table. It is not reused, so
    // the next change for that table asks the catalog again.
    if (auto it = cache.find(key); it != cache.end() && !it->second.columns.empty()) return it->second;
    const PgResult result = db.exec(
        "select a.attname, t.typname, "
        "  coalesce(array_position(i.indkey::int2[], a.attnum) - array_lower(i.indkey::int2[], 1) + 1, 0), "
        "  c.relreplident "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
        "join pg_type t on t.oid = a.atttypid "
        "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
        "where n.nspname = $1 and c.relname = $2 order by a.attnum",
        {schema, table});
    TableShape shape;
    // Ordered by place in the key, not in the table: for columns a, b and primary key (b, a) the
    // query gives a position 2 and b position 1, so primaryKey becomes b, a. Columns outside the
    // key get 0 and are left out.
    std::map<int, std::string> keyColumns;
    if (result.ok) {
        for (const auto& row : result.rows) {
            shape.columns.push_back({{"name", row[0].value_or("")}, {"type", row[1].value_or("")}});
            const int position = std::stoi(row[2].value_or("0"));
            if (position > 0) keyColumns[position] = row[0].value_or("");
            shape.replicaIdentityFull = row[3] == std::optional<std::string>("f");
        }
    }
    for (const auto& [position, column] : keyColumns) shape.primaryKey.push_back(column);
    // The returned reference stays valid while other tables are added, because std::map does not
    // move its entries.
    return cache[key] = shape;
}

// Only the key of a deleted row takes part in filters: the rest of the old row is no longer
// checked against anyone's read rights, so filtering on it would leak its values.
Json primaryKeyOf(const Json& record, const TableShape& shape)
{
    Json keys = Json::object();
    if (!record.is_object()) return keys;
    for (const auto& column : shape.primaryKey)
        if (const auto it = record.find(column); it != record.end()) keys[column] = *it;
    return keys;
}

// A binding must pass all its tests, but any one binding is enough for the subscription. The
// schema has to be equal, an empty or "*" table stands for every table in it, and a binding with a
// filter needs a row that is a JSON object. The ids keep binding order, which matters because they
// later serve as a map key.
std::vector<long long> matchingBindings(const ChannelSubscription& subscription, const Change& change,
                                        const Json& row)
{
    std::vector<long long> ids;
    for (const auto& binding : subscription.bindings) {
        if (binding.schema != change.schema) continue;
        if (!binding.table.empty() && binding.table != "*" && binding.table != change.table) continue;
        if (binding.event != "*" && binding.event != change.type) continue;
        if (binding.filter && !(row.is_object() && filterMatches(*binding.filter, row))) continue;
        ids.push_back(binding.id);
    }
    return ids;
}

// The statements that tell whether a caller with this role and these claims can select the
// changed row; run as one transaction, the second answers "t" or "f".
std::vector<PgStatement> visibilityCheck(const Change& change, const TableShape& shape, const std::string& role,
                                         const std::string& claimsJson, const std::string& recordJson)
{
    // Identifiers cannot be bound as parameters, so the names are quoted into the text, while
    // role, claims and record travel as parameters.
    const std::string table = PgConnection::quoteIdent(change.schema) + "." + PgConnection::quoteIdent(change.table);
    // A key of (org_id, id) gives t."org_id" = r."org_id" and t."id" = r."id". An empty key would
    // leave the where clause blank, so visibility does not call this for tables without one.
    std::string match;
    for (const auto& column : shape.primaryKey) {
        if (!match.empty()) match += " and ";
        match += "t." + PgConnection::quoteIdent(column) + " = r." + PgConnection::quoteIdent(column);
    }
    // The third argument, true, limits both settings to the transaction, so the borrowed role does
    // not stay on the connection. jsonb_populate_record converts the JSON values to the column
    // types before comparing. The lookup sees the table as it is now: a row deleted since the
    // change is found by nobody.
    return {{"select set_config('role', $1, true) is null, set_config('request.jwt.claims', $2, true) is null",
             {role, claimsJson}},
            {"select exists (select 1 from " + table + " t, jsonb_populate_record(null::" + table +
                 ", $1::jsonb) r where " + match + ")",
             {recordJson}}};
}

using Caller = std::pair<std::string, std::string>;  // role, claims

// Which callers can see the changed row. The checks go to the database in batches, each a
// single round trip, so a change costs about the same however many subscribers wait for it.
std::map<Caller, bool> visibility(PgConnection& db, const Change& change, const TableShape& shape,
                                  const std::vector<Caller>& callers)
{
    // Small enough that neither side's socket buffer fills while the other is not reading.
    constexpr size_t kBatch = 64;
    std::map<Caller, bool> visible;
    const std::string recordJson = dumpJson(change.record);
    std::vector<Caller> checked;
    std::vector<std::vector<PgStatement>> groups;
    // Results are matched to callers by position, so checked and groups must grow and be cleared
    // together. Only a "t" after both statements succeeded grants access; an error in either, such
    // as a refused role, counts as not visible.
    auto flush = [&] {
        const auto results = db.execGroups(groups);
        for (size_t i = 0; i < checked.size(); ++i)
            visible[checked[i]] = results[i].size() == 2 && results[i][0].ok && results[i][1].ok &&
                                  results[i][1].scalar() == std::optional<std::string>("t");
        checked.clear();
        groups.clear();
    };
    for (const Caller& caller : callers) {
        // These callers are denied without a query. They still get an entry, since dispatchChange
        // looks up every matched caller with at(), which throws for a missing key.
        if (!isApiRole(caller.first) || shape.primaryKey.empty()) {
            visible[caller] = false;
            continue;
        }
        checked.push_back(caller);
        groups.push_back(visibilityCheck(change, shape, caller.first, caller.second, recordJson));
        if (groups.size() == kBatch) flush();
    }
    // Sends the last partial batch: 150 callers go out as 64 and 64 in the loop and 22 here.
    if (!groups.empty()) flush();
    return visible;
}

Json keyColumnsOnly(const Json& record, const TableShape& shape)
{
    if (shape.replicaIdentityFull || !record.is_object()) return record;
    return primaryKeyOf(record, shape);
}

Json eventPayload(const Change& change, const TableShape& shape, const std::vector<long long>& ids)
{
    Json data = {{"schema", change.schema},
                 {"table", change.table},
                 {"commit_timestamp", change.commitTimestamp},
                 {"type", change.type},
                 {"columns", shape.columns}};
    if (change.type != "DELETE") data["record"] = change.record;
    if (change.type != "INSERT") data["old_record"] = keyColumnsOnly(change.oldRecord, shape);
    // With a key, "errors" is JSON null. Inserts and updates on a table without one are visible to
    // nobody, so in practice the error text reaches subscribers through DELETE events.
    data["errors"] = shape.primaryKey.empty() ? Json::array({"Error 400: Bad Request, no primary key"}) : Json();
    return {{"ids", ids}, {"data", data}};
}

}  // namespace

std::vector<ChangeDelivery> dispatchChange(PgConnection& db, long long changeId,
                                           const std::vector<ChannelSubscription>& subscriptions)
{
    std::vector<ChangeDelivery> deliveries;
    const auto change = takeChange(db, changeId);
    // Tested after the take, so the feed row is removed even when nobody is subscribed.
    if (!change || subscriptions.empty()) return deliveries;
    const TableShape& shape = tableShape(db, change->schema, change->table);
    const long long now = unixNow();
    // Kept in a named local because filterRow is a reference to it; for other changes filterRow
    // refers to the record itself and nothing is copied.
    const Json filtered = change->type == "DELETE" ? primaryKeyOf(change->oldRecord, shape) : Json();
    const Json& filterRow = change->type == "DELETE" ? filtered : change->record;

    struct Match {
        // Points into the caller's vector, which stays unchanged for the whole call.
        const ChannelSubscription* subscription;
        std::vector<long long> ids;
    };
    std::vector<Match> matches;
    std::vector<Caller> callers;
    for (const auto& subscription : subscriptions) {
        // An expiresAt of 0 means no expiry; otherwise the subscription stops receiving in the
        // very second it expires.
        if (subscription.expiresAt != 0 && subscription.expiresAt <= now) continue;
        auto ids = matchingBindings(subscription, *change, filterRow);
        if (ids.empty()) continue;
        matches.push_back({&subscription, std::move(ids)});
        callers.emplace_back(subscription.role, subscription.claimsJson);
    }
    // A deleted row cannot be checked any more; its event carries only the key.
    std::sort(callers.begin(), callers.end());
    // unique removes only neighbouring duplicates, hence the sort. Three subscriptions with the
    // same role and claims then cost one check.
    callers.erase(std::unique(callers.begin(), callers.end()), callers.end());
    const auto visible = change->type == "DELETE" ? std::map<Caller, bool>() : visibility(db, *change, shape, callers);

    std::map<std::vector<long long>, std::shared_ptr<const Json>> payloads;
    for (auto& match : matches) {
        const ChannelSubscription& subscription = *match.subscription;
        // The type test must come first: for a DELETE the map is empty and at() would throw.
        if (change->type != "DELETE" && !visible.at({subscription.role, subscription.claimsJson})) continue;
        // The first match with a given id list builds the JSON and later ones reuse the pointer.
        // It points to const data because several deliveries may hold it.
        auto& payload = payloads[match.ids];
        if (!payload) payload = std::make_shared<const Json>(eventPayload(*change, shape, match.ids));
        deliveries.push_back({subscription.clientId, subscription.topic, subscription.joinRef, payload});
    }
    return deliveries;
}

// With everything set, the whole feed is emptied; otherwise changes younger than 10 minutes stay,
// leaving time for dispatchChange to take them. A change pruned first is simply not delivered.
void pruneChangeFeed(PgConnection& db, bool everything)
{
    if (everything)
        db.exec("delete from realtime.teq_changes");
    else
        db.exec("delete from realtime.teq_changes where commit_timestamp < now() - interval '10 minutes'");
}

}  // namespace teq::server
