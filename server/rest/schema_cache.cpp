/*
 * Reads one schema's tables, keys, view relationships and functions from the PostgreSQL catalog
 * into a `SchemaCache`, and keeps one loaded copy per schema. `loadSchemaCache` runs four queries
 * whose order matters: keys attach to tables already read, and views inherit from foreign keys
 * already collected. A failed query throws before anything is stored, so `SchemaCaches` holds only
 * complete results. The copies are handed out as shared pointers to const, and the mutex guards
 * just the map that holds them.
 */
#include "rest/schema_cache.h"

#include "rest/rest_error.h"

#include <algorithm>
#include <set>
#include <nlohmann/json.hpp>

namespace teq::server::rest {

namespace {

// Covers ordinary and partitioned tables, views, materialized views and foreign tables. System
// columns have attnum below 1, and dropped columns stay in pg_attribute, so both are filtered out.
const char* kColumnsQuery = R"SQL(
select c.relname, c.relkind in ('v', 'm') as is_view, a.attname, format_type(a.atttypid, a.atttypmod)
from pg_class c
join pg_namespace n on n.oid = c.relnamespace
join pg_attribute a on a.attrelid = c.oid
where n.nspname = $1 and c.relkind in ('r', 'p', 'v', 'm', 'f')
  and a.attnum > 0 and not a.attisdropped
order by c.relname, a.attnum
)SQL";

// Unique indexes over plain columns (primary keys first), and foreign keys inside the schema.
const char* kKeysQuery = R"SQL(
select 'k' as kind, c.relname, i.indisprimary::text, null, null,
       to_json(array(select a.attname from unnest(i.indkey) with ordinality k(attnum, ord)
                     join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum order by k.ord))::text,
       null
from pg_index i
join pg_class c on c.oid = i.indrelid
join pg_namespace n on n.oid = c.relnamespace
where n.nspname = $1 and i.indisunique and i.indpred is null and i.indexprs is null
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
where con.contype = 'f' and n.nspname = $1 and fn.nspname = $1
order by 1, 2, 3 desc
)SQL";

// Functions of the schema a request may call: plain functions, not triggers or aggregates. Each
// argument with its name, type and mode; the last `pronargdefaults` inputs have defaults.
const char* kFunctionsQuery = R"SQL(
select p.proname, p.provolatile::text, p.proretset::text, p.pronargdefaults::text,
       format_type(p.prorettype, null), rt.typtype::text,
       (select rc.relname from pg_class rc join pg_namespace rn on rn.oid = rc.relnamespace
        where rc.oid = rt.typrelid and rn.nspname = $1),
       coalesce((select json_agg(json_build_object(
                    'name', coalesce(p.proargnames[i], ''),
                    'type', format_type(coalesce(p.proallargtypes[i], p.proargtypes[i - 1]), null),
                    'mode', coalesce(p.proargmodes[i], 'i')) order by i)
                 from generate_series(1, coalesce(array_length(p.proallargtypes, 1), p.pronargs)) i), '[]')::text,
       p.prorows::text
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
join pg_type rt on rt.oid = p.prorettype
where n.nspname = $1 and p.prokind = 'f'
  and p.prorettype not in ('trigger'::regtype, 'event_trigger'::regtype)
order by p.proname, p.oid
)SQL";

// The base-table columns each view of the schema reads, for the relationships views inherit.
const char* kViewColumnsQuery = R"SQL(
select distinct v.relname, b.relname, a.attname
from pg_class v
join pg_namespace vn on vn.oid = v.relnamespace
join pg_rewrite r on r.ev_class = v.oid
join pg_depend d on d.objid = r.oid and d.classid = 'pg_rewrite'::regclass
                and d.refclassid = 'pg_class'::regclass and d.refobjsubid > 0
join pg_class b on b.oid = d.refobjid and b.oid <> v.oid
join pg_namespace bn on bn.oid = b.relnamespace
join pg_attribute a on a.attrelid = b.oid and a.attnum = d.refobjsubid
where vn.nspname = $1 and bn.nspname = $1 and v.relkind in ('v', 'm')
order by 1, 2, 3
)SQL";

// A null column reads as an empty list.
std::vector<std::string> nameList(const PgParam& jsonText)
{
    return nlohmann::json::parse(jsonText.value_or("[]")).get<std::vector<std::string>>();
}

void checked(const PgResult& result)
{
    if (!result.ok) throw fromPgError(result.error, false);
}

// Both kinds of row share one layout: kind, table, then either the primary flag or the
// constraint's name, the referenced table, an unused null, the columns, and the referenced
// columns. Keys of tables that were not loaded are skipped.
void addKey(SchemaCache& cache, const std::vector<PgParam>& row)
{
    const std::string& kind = *row[0];
    auto table = cache.tables.find(*row[1]);
    if (table == cache.tables.end()) return;
    std::vector<std::string> columns = nameList(row[5]);
    if (kind == "k") {
        // A primary key is also entered among the unique keys below, so `isUniqueKey` finds it
        // there without a separate check.
        if (*row[2] == "true" && table->second.primaryKey.empty()) table->second.primaryKey = columns;
        table->second.uniqueKeys.push_back(columns);
    } else if (cache.tables.count(*row[3])) {
        cache.foreignKeys.push_back({*row[2], *row[1], columns, *row[3], nameList(row[6])});
    }
}

// view -> its column -> the one base table it comes from (a column read from two is left out).
using ViewColumns = std::map<std::string, std::map<std::string, std::string>>;

// Rows are view, base table, base column. The catalog tells which columns a view reads, not what
// it calls them, so a column counts only if the view has one of the same name.
ViewColumns viewColumns(const SchemaCache& cache, const PgResult& result)
{
    ViewColumns views;
    std::set<std::pair<std::string, std::string>> twice;
    for (const auto& row : result.rows) {
        const Table* view = cache.table(*row[0]);
        if (!view || !view->column(*row[2])) continue;
        auto [it, added] = views[*row[0]].emplace(*row[2], *row[1]);
        if (!added && it->second != *row[1]) twice.insert({*row[0], *row[2]});
    }
    // Erased after the loop, not during it: with `id` read from three tables, erasing at the
    // second would let the third enter it again as if it were unambiguous.
    for (const auto& [view, column] : twice) views[view].erase(column);
    return views;
}

bool readsAll(const std::map<std::string, std::string>& columns, const std::string& base,
              const std::vector<std::string>& wanted)
{
    // The columns must also come from `base` itself; an equal name read from another table does
    // not count.
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& column) {
        auto found = columns.find(column);
        return found != columns.end() && found->second == base;
    });
}

// A view keeps the foreign keys of its base table whose columns it shows under their own names,
// in both directions.
void addViewKeys(SchemaCache& cache, const ViewColumns& views)
{
    // Gathered apart because appending to `foreignKeys` would invalidate the loop over it. It also
    // means that inherited keys are not inherited again: no key is made between two views.
    std::vector<ForeignKey> inherited;
    for (const auto& fk : cache.foreignKeys)
        for (const auto& [view, columns] : views) {
            // With orders.customer_id referring to customers.id, a view showing orders'
            // customer_id gets its own key to customers. Below, a view showing customers' id
            // becomes another target for orders.
            if (readsAll(columns, fk.table, fk.columns))
                inherited.push_back({fk.name, view, fk.columns, fk.refTable, fk.refColumns});
            if (readsAll(columns, fk.refTable, fk.refColumns))
                inherited.push_back({fk.name, fk.table, fk.columns, view, fk.refColumns});
        }
    cache.foreignKeys.insert(cache.foreignKeys.end(), inherited.begin(), inherited.end());
}

Function readFunction(const std::vector<PgParam>& row)
{
    Function function;
    function.name = *row[0];
    function.volatility = row[1]->empty() ? 'v' : row[1]->front();
    function.returnsSet = *row[2] == "true";
    const int defaults = std::stoi(*row[3]);
    const std::string returnType = *row[4];
    function.returnsVoid = returnType == "void";
    // Null unless the return type is the row type of a relation in this schema.
    if (row[6]) function.rowTable = *row[6];
    function.rows = std::stod(*row[8]);
    for (const auto& arg : nlohmann::json::parse(*row[7])) {
        const std::string mode = arg["mode"];
        // Modes are PostgreSQL's: i in, o out, b both, v variadic, t a column of RETURNS TABLE. An
        // INOUT argument therefore lands in both lists.
        if (mode == "o" || mode == "t" || mode == "b")
            function.outColumns.push_back({arg["name"].get<std::string>(), arg["type"].get<std::string>()});
        if (mode == "i" || mode == "b" || mode == "v")
            function.args.push_back(
                {arg["name"].get<std::string>(), arg["type"].get<std::string>(), false, mode == "v"});
    }
    // Defaults belong to the last inputs, so this counts from the end: for args a, b, c and 2
    // defaults it marks c, then b.
    for (int i = 0; i < defaults && i < static_cast<int>(function.args.size()); ++i)
        function.args[function.args.size() - 1 - i].hasDefault = true;
    // One OUT argument is the function's value, not a row.
    if (function.outColumns.size() == 1 && *row[5] != "c" && returnType != "record") function.outColumns.clear();
    // Set only when the function gives neither named columns nor a known row type, so its result
    // is a single value.
    if (function.outColumns.empty() && function.rowTable.empty()) function.scalarType = returnType;
    return function;
}

}  // namespace

const Column* Table::column(const std::string& name) const
{
    auto found = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
    return found == columns.end() ? nullptr : &*found;
}

// Column order is ignored but the set must match exactly: a key on (a, b) matches {b, a}, not {a}
// or {a, b, c}. The lambda takes each key by value, so sorting leaves the cached key untouched.
bool Table::isUniqueKey(const std::vector<std::string>& cols) const
{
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

std::shared_ptr<const SchemaCache> loadSchemaCache(PgConnection& db, const std::string& schema)
{
    auto loaded = std::make_shared<SchemaCache>();
    loaded->name = schema;
    PgResult columns = db.exec(kColumnsQuery, {schema});
    checked(columns);
    for (const auto& row : columns.rows) {
        // One row arrives per column; the first for a table creates its entry and the later ones
        // append, in attnum order.
        Table& table = loaded->tables[*row[0]];
        table.name = *row[0];
        table.schema = schema;
        // This boolean is not cast to text in the query, so it arrives as `t`; those cast with
        // ::text arrive as `true`.
        table.isView = *row[1] == "t";
        table.columns.push_back({*row[2], *row[3]});
    }
    PgResult keys = db.exec(kKeysQuery, {schema});
    checked(keys);
    for (const auto& row : keys.rows) addKey(*loaded, row);
    PgResult views = db.exec(kViewColumnsQuery, {schema});
    checked(views);
    addViewKeys(*loaded, viewColumns(*loaded, views));
    // Candidates are listed in this order when an embedding is ambiguous.
    std::stable_sort(loaded->foreignKeys.begin(), loaded->foreignKeys.end(),
                     [](const ForeignKey& a, const ForeignKey& b) { return a.name < b.name; });
    PgResult functions = db.exec(kFunctionsQuery, {schema});
    checked(functions);
    for (const auto& row : functions.rows) {
        Function function = readFunction(row);
        function.schema = schema;
        // Overloads share a name and are kept side by side, which `equal_range` in the callers
        // relies on.
        loaded->functions.emplace(function.name, std::move(function));
    }
    return loaded;
}

// Only looks and does not load: null means the schema has not been read yet. The returned pointer
// keeps the cache alive after the lock is released.
std::shared_ptr<const SchemaCache> SchemaCaches::loaded(const std::string& schema) const
{
    std::lock_guard lock(mutex_);
    auto found = caches_.find(schema);
    return found == caches_.end() ? nullptr : found->second;
}

std::shared_ptr<const SchemaCache> SchemaCaches::cached(PgConnection& db, const std::string& schema)
{
    if (auto known = loaded(schema)) return known;
    // Loaded outside the lock: two threads may both load once, which is harmless.
    auto fresh = loadSchemaCache(db, schema);
    std::lock_guard lock(mutex_);
    // `emplace` leaves an existing entry alone. If another thread stored its copy first, that one
    // is returned and `fresh` is dropped, so callers share one instance.
    return caches_.emplace(schema, fresh).first->second;
}

}  // namespace teq::server::rest
