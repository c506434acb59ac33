#include "realtime/change_dispatch.h"

#include "auth/jwt.h"
#include "db/transaction.h"
#include "http/gateway.h"
#include "http/json_reply.h"

#include <map>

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
    return cache[key] = shape;
}

std::vector<long long> matchingBindings(const ChannelSubscription& subscription, const Change& change)
{
    const Json& row = change.type == "DELETE" ? change.oldRecord : change.record;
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

// Whether a caller with this role and these claims can select the changed row.
bool canSeeRow(PgConnection& db, const Change& change, const TableShape& shape, const std::string& role,
               const std::string& claimsJson)
{
    if (!isApiRole(role) || shape.primaryKey.empty()) return false;
    const std::string table = PgConnection::quoteIdent(change.schema) + "." + PgConnection::quoteIdent(change.table);
    std::string match;
    for (const auto& column : shape.primaryKey) {
        if (!match.empty()) match += " and ";
        match += "t." + PgConnection::quoteIdent(column) + " = r." + PgConnection::quoteIdent(column);
    }
    Transaction transaction(db);
    if (!transaction.isOpen()) return false;
    if (!db.exec("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                 {role, claimsJson}).ok)
        return false;
    const PgResult seen = db.exec("select exists (select 1 from " + table + " t, jsonb_populate_record(null::" + table +
                                      ", $1::jsonb) r where " + match + ")",
                                  {dumpJson(change.record)});
    return seen.ok && seen.scalar() == std::optional<std::string>("t");
}

Json keyColumnsOnly(const Json& record, const TableShape& shape)
{
    if (shape.replicaIdentityFull || !record.is_object()) return record;
    Json keys = Json::object();
    for (const auto& column : shape.primaryKey)
        if (record.contains(column)) keys[column] = record[column];
    return keys;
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
    data["errors"] = shape.primaryKey.empty() ? Json::array({"Error 400: Bad Request, no primary key"}) : Json();
    return {{"ids", ids}, {"data", data}};
}

}  // namespace

std::vector<ChangeDelivery> dispatchChange(PgConnection& db, long long changeId,
                                           const std::vector<ChannelSubscription>& subscriptions)
{
    std::vector<ChangeDelivery> deliveries;
    const auto change = takeChange(db, changeId);
    if (!change || subscriptions.empty()) return deliveries;
    const TableShape& shape = tableShape(db, change->schema, change->table);
    const long long now = unixNow();
    std::map<std::pair<std::string, std::string>, bool> visibleTo;  // (role, claims) → visible

    for (const auto& subscription : subscriptions) {
        const auto ids = matchingBindings(subscription, *change);
        if (ids.empty()) continue;
        if (subscription.expiresAt != 0 && subscription.expiresAt <= now) continue;
        if (change->type != "DELETE") {
            const auto key = std::make_pair(subscription.role, subscription.claimsJson);
            auto it = visibleTo.find(key);
            if (it == visibleTo.end())
                it = visibleTo.emplace(key, canSeeRow(db, *change, shape, subscription.role, subscription.claimsJson)).first;
            if (!it->second) continue;
        }
        deliveries.push_back({subscription.clientId, subscription.topic, subscription.joinRef,
                              eventPayload(*change, shape, ids)});
    }
    return deliveries;
}

void pruneChangeFeed(PgConnection& db, bool everything)
{
    if (everything)
        db.exec("delete from realtime.teq_changes");
    else
        db.exec("delete from realtime.teq_changes where commit_timestamp < now() - interval '10 minutes'");
}

}  // namespace teq::server
