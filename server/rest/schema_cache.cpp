/*
 * Loads the tables, columns, keys and foreign keys of schema public into an immutable snapshot and
 * shares it between threads. loadSchemaCache reads columns first and then keys, since addKey
 * attaches keys to tables that already exist. cachedSchema publishes the result behind a mutex,
 * loadedSchema only looks at it, and invalidateSchemaCache drops it so that the next cachedSchema
 * call reads the catalog again.
 */
#include "rest/schema_cache.h"

#include "rest/rest_error.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

namespace teq::server::rest {

namespace {

// System columns have attnum below 1 and dropped columns keep their pg_attribute row, so both are
// filtered out. Ordering by attnum gives Table::columns its table order.
const char* kColumnsQuery = R"SQL(
select c.relname, c.relkind in ('v', 'm') as is_view, a.attname, format_type(a.atttypid, a.atttypmod)
from pg_class c
join pg_namespace n on n.oid = c.relnamespace
join pg_attribute a on a.attrelid = c.oid
where n.nspname = 'public' and c.relkind in ('r', 'p', 'v', 'm', 'f')
  and a.attnum > 0 and not a.attisdropped
order by c.relname, a.attnum
)SQL";

// Unique indexes over plain columns (primary keys first), and foreign keys inside `public`.
const char* kKeysQuery = R"SQL(
select 'k' as kind, c.relname, i.indisprimary::text, null, null,
       to_json(array(select a.attname from unnest(i.indkey) with ordinality k(attnum, ord)
                     join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum order by k.ord))::text,
       null
from pg_index i
join pg_class c on c.oid = i.indrelid
join pg_namespace n on n.oid = c.relnamespace
where n.nspname = 'public' and i.indisunique and i.indpred is null and i.indexprs is null
union all
select 'f', c.relname, con.conname, f.relname, null,
       to_json(array(select a.attname from unnest(con.conkey) with ordinality k(attnum, ord)
                     join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum order by k.ord))::text,
       to_json(array(select a.attname from unnest(con.confkey) with ordinality k(attnum, ord)
                     join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum order by k.ord))::text
from pg_constraint con
join pg_class c on c.oid = con.conrelid
join pg_namespace n on n.oid = c.relnamespace
join pg_class f on f.oid = con.confrelid
join pg_namespace fn on fn.oid = f.relnamespace
where con.contype = 'f' and n.nspname = 'public' and fn.nspname = 'public'
order by 1, 2, 3 desc
)SQL";

// Column lists arrive as JSON text, which spares this code from parsing PostgreSQL's array
// quoting; null gives an empty list.
std::vector<std::string> nameList(const PgParam& jsonText)
{
    return nlohmann::json::parse(jsonText.value_or("[]")).get<std::vector<std::string>>();
}

void checked(const PgResult& result)
{
    if (!result.ok) throw fromPgError(result.error, false);
}

// Takes one row of kKeysQuery. Field 2 depends on the kind: whether the index is primary for "k",
// the constraint's name for "f". Fields 3 and 6, the referenced table and its columns, are filled
// only for "f".
void addKey(SchemaCache& cache, const std::vector<PgParam>& row)
{
    const std::string& kind = *row[0];
    auto table = cache.tables.find(*row[1]);
    if (table == cache.tables.end()) return;
    std::vector<std::string> columns = nameList(row[5]);
    if (kind == "k") {
        if (*row[2] == "true" && table->second.primaryKey.empty()) table->second.primaryKey = columns;
        table->second.uniqueKeys.push_back(columns);
    } else if (cache.tables.count(*row[3])) {
        cache.foreignKeys.push_back({*row[2], *row[1], columns, *row[3], nameList(row[6])});
    }
}

// Guards the pointer below, not the snapshot, which is const once published and can be read
// without a lock.
std::mutex cacheMutex;
std::shared_ptr<const SchemaCache> cache;

}  // namespace

const Column* Table::column(const std::string& name) const
{
    auto found = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
    // The pointer leads into this table's vector and is valid only while the snapshot that owns it
    // is held.
    return found == columns.end() ? nullptr : &*found;
}

bool Table::isUniqueKey(const std::vector<std::string>& cols) const
{
    // Both sides are sorted copies, so column order doesn't matter: (b, a) matches a key on (a,
    // b), but (a) alone doesn't.
    std::vector<std::string> wanted = cols;
    std::sort(wanted.begin(), wanted.end());
    return std::any_of(uniqueKeys.begin(), uniqueKeys.end(), [&](std::vector<std::string> key) {
        std::sort(key.begin(), key.end());
        return key == wanted;
    });
}

const Table* SchemaCache::table(const std::string& name) const
{
    auto found = tables.find(name);
    return found == tables.end() ? nullptr : &found->second;
}

std::shared_ptr<const SchemaCache> loadSchemaCache(PgConnection& db)
{
    auto loaded = std::make_shared<SchemaCache>();
    PgResult columns = db.exec(kColumnsQuery);
    checked(columns);
    for (const auto& row : columns.rows) {
        // The first row of a table creates its entry and later rows add columns to it. A table
        // without columns yields no row and is therefore absent.
        Table& table = loaded->tables[*row[0]];
        table.name = *row[0];
        // A plain boolean arrives as "t"; the key query casts its flag to text, hence the "true"
        // in addKey.
        table.isView = *row[1] == "t";
        table.columns.push_back({*row[2], *row[3]});
    }
    PgResult keys = db.exec(kKeysQuery);
    checked(keys);
    for (const auto& row : keys.rows) addKey(*loaded, row);
    return loaded;
}

std::shared_ptr<const SchemaCache> loadedSchema()
{
    std::lock_guard lock(cacheMutex);
    return cache;
}

std::shared_ptr<const SchemaCache> cachedSchema(PgConnection& db)
{
    {
        std::lock_guard lock(cacheMutex);
        if (cache) return cache;
    }
    // Loaded outside the lock: two threads may both load once, which is harmless.
    auto loaded = loadSchemaCache(db);
    std::lock_guard lock(cacheMutex);
    // If another thread published first, its snapshot wins and this one is discarded, so both
    // callers share the same tables.
    if (!cache) cache = loaded;
    return cache;
}

void invalidateSchemaCache()
{
    std::lock_guard lock(cacheMutex);
    // Drops only the shared reference; a snapshot still held elsewhere is freed with its last
    // holder.
    cache.reset();
}

}  // namespace teq::server::rest
