/*
 * Turns recorded table changes into events for the realtime subscribers that may see them.
 * dispatchChanges takes the rows out of the feed table, matches each change against the channels'
 * bindings, and collects per caller (role and claims) the keys of the inserted or updated rows.
 * visibility then lets the database answer, under each caller's own role, which of those rows can
 * be selected, and only matches with a positive answer become deliveries. Deletes skip that
 * question, since their row is gone. A change's index in the sorted batch links these stages, so
 * the batch must not be reordered in between.
 */
#include "realtime/change_dispatch.h"

#include "auth/jwt.h"
#include "http/gateway.h"
#include "http/json_reply.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace teq::server {

namespace {

using Json = nlohmann::ordered_json;

// One row of the feed table. record and oldRecord are JSON null when the column was SQL null.
struct Change {
    long long id = 0;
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

// Writes a PostgreSQL array literal, so that one parameter carries the whole list: 3, 5 and 8
// become {3,5,8}, and an empty list becomes {}.
std::string idArray(const std::vector<long long>& ids)
{
    std::string text = "{";
    for (const long long id : ids) text += (text.size() > 1 ? "," : "") + std::to_string(id);
    return text + "}";
}

std::vector<Change> takeChanges(PgConnection& db, const std::vector<long long>& ids)
{
    // Deleting and reading in one statement hands each change out once. It also means a change is
    // gone from the feed even if a later step fails to deliver it.
    const PgResult taken = db.exec(
        "delete from realtime.teq_changes where id = any($1::bigint[]) returning id, schema_name, table_name, type, "
        "record::text, old_record::text, "
        "to_char(commit_timestamp at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')",
        {idArray(ids)});
    std::vector<Change> changes;
    if (!taken.ok) return changes;
    // With exceptions switched off, text that is not JSON becomes a discarded value instead of
    // ending the whole batch.
    auto parse = [](const std::optional<std::string>& text) {
        return text ? Json::parse(*text, nullptr, false) : Json();
    };
    for (const auto& row : taken.rows)
        changes.push_back({std::stoll(row[0].value_or("0")), row[1].value_or(""), row[2].value_or(""),
                           row[3].value_or(""), parse(row[4]), parse(row[5]), row[6].value_or("")});
    // DELETE ... RETURNING promises no order, and subscribers should get the changes by ascending
    // id.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
    return changes;
}

// Catalog facts per table; the worker thread is the only user, and tables are not altered
// while the server runs.
const TableShape& tableShape(PgConnection& db, const std::string& schema, const std::string& table)
{
    // std::map keeps its entries in place, so the references returned here stay valid while more
    // tables are added; dispatchChanges holds pointers to them for a whole batch.
    thread_local std::map<std::pair<std::string, std::string>, TableShape> cache;
    const auto key = std::make_pair(schema, table);
    // An entry without columns is looked up again, so a failed query or a table not found is not
    // remembered for good.
    if (auto it = cache.find(key); it != cache.end() && !it->second.columns.empty()) return it->second;
    const PgResult result =
        db.exec("select a.attname, t.typname, "
                "  coalesce(array_position(i.indkey::int2[], a.attnum) - array_lower(i.indkey::int2[], 1) + 1, 0), "
                "  c.relreplident "
                "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
                "join pg_type t on t.oid = a.atttypid "
                "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
                "where n.nspname = $1 and c.relname = $2 order by a.attnum",
                {schema, table});
    TableShape shape;
    // Sorted by place in the primary key, not by column order. For a key (b, a) on columns a, b,
    // the query gives a the position 2 and b the position 1, so primaryKey becomes b, a. Position
    // 0 marks a column outside the key.
    std::map<int, std::string> keyColumns;
    if (result.ok) {
        for (const auto& row : result.rows) {
            shape.columns.push_back({{"name", row[0].value_or("")}, {"type", row[1].value_or("")}});
            const int position = std::stoi(row[2].value_or("0"));
            if (position > 0) keyColumns[position] = row[0].value_or("");
            // relreplident belongs to the table, so each row repeats the same value; "f" is
            // REPLICA IDENTITY FULL.
            shape.replicaIdentityFull = row[3] == std::optional<std::string>("f");
        }
    }
    for (const auto& [position, column] : keyColumns) shape.primaryKey.push_back(column);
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

std::vector<long long> matchingBindings(const ChannelSubscription& subscription, const Change& change, const Json& row)
{
    std::vector<long long> ids;
    for (const auto& binding : subscription.bindings) {
        if (binding.schema != change.schema) continue;
        // An empty table name and "*" both stand for every table of the schema.
        if (!binding.table.empty() && binding.table != "*" && binding.table != change.table) continue;
        if (binding.event != "*" && binding.event != change.type) continue;
        // A binding with a filter never matches when there is no row object to test.
        if (binding.filter && !(row.is_object() && filterMatches(*binding.filter, row))) continue;
        ids.push_back(binding.id);
    }
    return ids;
}

using Caller = std::pair<std::string, std::string>;  // role, claims
using TableName = std::pair<std::string, std::string>;  // schema, table

// The rows whose visibility a batch asks about, per table: each change's index in the batch
// and its key.
using KeysToCheck = std::map<TableName, Json>;

// One caller's check of a whole batch, run as one transaction: the first statement takes on the
// caller's role and claims, each further one answers, for one table, the indexes of the changes
// whose row the caller can select.
std::vector<PgStatement> visibilityCheck(const Caller& caller, const KeysToCheck& keys,
                                         const std::map<TableName, const TableShape*>& shapes)
{
    // The third argument, true, limits both settings to the transaction, so the connection does
    // not keep the caller's role. "is null" makes the answer two booleans instead of an echo of
    // the claims.
    std::vector<PgStatement> statements = {
        {"select set_config('role', $1, true) is null, set_config('request.jwt.claims', $2, true) is null",
         {caller.first, caller.second}}};
    for (const auto& [name, entries] : keys) {
        const std::string table = PgConnection::quoteIdent(name.first) + "." + PgConnection::quoteIdent(name.second);
        // Must not stay empty, or the SQL would end in a bare "where". dispatchChanges sees to
        // that by leaving out tables without a primary key.
        std::string match;
        for (const auto& column : shapes.at(name)->primaryKey) {
            if (!match.empty()) match += " and ";
            match += "t." + PgConnection::quoteIdent(column) + " = r." + PgConnection::quoteIdent(column);
        }
        // For entries [{"i":0,"k":{"id":7}},{"i":3,"k":{"id":9}}] this returns 0 and 3 if the
        // caller can select both rows, and only 3 if row 7 is hidden or gone.
        // jsonb_populate_record gives the key values the table's own column types, so they compare
        // with the real columns.
        std::string sql = "select (e->>'i')::int from jsonb_array_elements($1::jsonb) e where exists (select 1 from ";
        sql += table;
        sql += " t, jsonb_populate_record(null::";
        sql += table;
        sql += ", e->'k') r where ";
        sql += match;
        sql += ")";
        statements.push_back({std::move(sql), {dumpJson(entries)}});
    }
    return statements;
}

// For each caller, the indexes of the batch's changes whose rows it can see. The checks go to
// the database in pipelined rounds, so a batch costs about one round trip per 64 callers,
// however many changes it holds.
std::map<Caller, std::set<int>> visibility(PgConnection& db, const std::map<Caller, KeysToCheck>& wanted,
                                           const std::map<TableName, const TableShape*>& shapes)
{
    // Small enough that neither side's socket buffer fills while the other is not reading.
    constexpr size_t kRound = 64;
    std::map<Caller, std::set<int>> visible;
    // Runs parallel to groups: checked[i] is the caller whose statements are groups[i]. The
    // pointers refer to keys of wanted, which does not change here.
    std::vector<const Caller*> checked;
    std::vector<std::vector<PgStatement>> groups;
    auto flush = [&] {
        const auto results = db.execGroups(groups);
        for (size_t i = 0; i < checked.size(); ++i) {
            std::set<int>& seen = visible[*checked[i]];
            // If the caller's role could not be taken on, the other answers do not speak for that
            // caller and are ignored. The set stays empty, so nothing counts as visible.
            if (results[i].empty() || !results[i][0].ok) continue;
            // Starts at 1 because statement 0 only set the role. A failed check adds no index,
            // which withholds its changes, and the fallback -1 matches no change.
            for (size_t s = 1; s < results[i].size(); ++s)
                if (results[i][s].ok)
                    for (const auto& row : results[i][s].rows) seen.insert(std::stoi(row[0].value_or("-1")));
        }
        checked.clear();
        groups.clear();
    };
    for (const auto& [caller, keys] : wanted) {
        // Other roles are never switched to. Without an entry in visible, their inserts and
        // updates are dropped later.
        if (!isApiRole(caller.first)) continue;
        checked.push_back(&caller);
        groups.push_back(visibilityCheck(caller, keys, shapes));
        // 150 callers go out as rounds of 64, 64 and 22, the last one sent after the loop.
        if (groups.size() == kRound) flush();
    }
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
    // JSON null when the table has a primary key, which is the normal case.
    data["errors"] = shape.primaryKey.empty() ? Json::array({"Error 400: Bad Request, no primary key"}) : Json();
    return {{"ids", ids}, {"data", data}};
}

}  // namespace

std::vector<ChangeDelivery> dispatchChanges(PgConnection& db, const std::vector<long long>& changeIds,
                                            const std::vector<ChannelSubscription>& subscriptions)
{
    std::vector<ChangeDelivery> deliveries;
    // Comes before the test for subscriptions, so changes leave the feed even when nobody is
    // listening.
    const std::vector<Change> changes = takeChanges(db, changeIds);
    if (changes.empty() || subscriptions.empty()) return deliveries;
    const long long now = unixNow();

    // A subscription that wants a change, before its rights are checked. It points into the
    // caller's list, which must outlive this call.
    struct Match {
        int change;
        const ChannelSubscription* subscription;
        std::vector<long long> ids;
    };
    std::vector<Match> matches;
    std::map<TableName, const TableShape*> shapes;
    std::map<Caller, KeysToCheck> wanted;
    for (int index = 0; index < int(changes.size()); ++index) {
        const Change& change = changes[size_t(index)];
        const TableName name{change.schema, change.table};
        const TableShape& shape = tableShape(db, change.schema, change.table);
        shapes[name] = &shape;
        const bool deleted = change.type == "DELETE";
        const Json filterRow = deleted ? primaryKeyOf(change.oldRecord, shape) : change.record;
        for (const auto& subscription : subscriptions) {
            // An expiresAt of 0 means no expiry. Otherwise a subscription stops matching at the
            // very second it expires.
            if (subscription.expiresAt != 0 && subscription.expiresAt <= now) continue;
            auto ids = matchingBindings(subscription, change, filterRow);
            if (ids.empty()) continue;
            matches.push_back({index, &subscription, std::move(ids)});
            // A deleted row cannot be checked any more; its event carries only the key.
            if (deleted || shape.primaryKey.empty()) continue;
            // Subscriptions with equal role and claims share one entry, so their rights are asked
            // for once however many channels they hold.
            Json& entries = wanted[{subscription.role, subscription.claimsJson}][name];
            if (entries.is_null()) entries = Json::array();
            // Changes are visited in index order, so a duplicate from another subscription of the
            // same caller can only be the last entry.
            if (entries.empty() || entries.back()["i"] != index)
                entries.push_back({{"i", index}, {"k", primaryKeyOf(change.record, shape)}});
        }
    }
    const auto visible = visibility(db, wanted, shapes);

    // Subscribers whose matching binding ids are the same share one payload per change. Two with
    // ids {1} use the same object, while one with {1, 2} gets its own, because the ids are part of
    // the payload.
    std::map<std::pair<int, std::vector<long long>>, std::shared_ptr<const Json>> payloads;
    for (auto& match : matches) {
        const Change& change = changes[size_t(match.change)];
        const ChannelSubscription& subscription = *match.subscription;
        // Inserts and updates on a table without a primary key were never put to the check, so
        // they end here for everyone.
        if (change.type != "DELETE") {
            const auto seen = visible.find({subscription.role, subscription.claimsJson});
            if (seen == visible.end() || !seen->second.count(match.change)) continue;
        }
        auto& payload = payloads[{match.change, match.ids}];
        if (!payload)
            payload = std::make_shared<const Json>(
                eventPayload(change, *shapes.at({change.schema, change.table}), match.ids));
        deliveries.push_back({subscription.clientId, subscription.topic, subscription.joinRef, payload});
    }
    return deliveries;
}

// Removes changes without reading or delivering them. The result is not looked at, so a failure
// goes unreported.
void dropChanges(PgConnection& db, const std::vector<long long>& changeIds)
{
    db.exec("delete from realtime.teq_changes where id = any($1::bigint[])", {idArray(changeIds)});
}

// Clears rows that neither dispatchChanges nor dropChanges removed: all of them, or only those
// more than ten minutes old by the database's clock, which leaves recent changes for a dispatch
// still to come.
void pruneChangeFeed(PgConnection& db, bool everything)
{
    if (everything)
        db.exec("delete from realtime.teq_changes");
    else
        db.exec("delete from realtime.teq_changes where commit_timestamp < now() - interval '10 minutes'");
}

}  // namespace teq::server
