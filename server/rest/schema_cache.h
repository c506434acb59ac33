#pragma once
// What the table handler knows of one exposed schema: tables, views, columns, keys, foreign
// keys and functions, read from the catalog. Every identifier written into SQL comes from here.

#include "db/pg_connection.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace teq::server::rest {

struct Column {
    std::string name;
    std::string type;  // format_type(), e.g. "timestamp without time zone"
};

struct ForeignKey {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    std::string refTable;
    std::vector<std::string> refColumns;
};

struct Table {
    std::string schema;
    std::string name;
    bool isView = false;
    std::vector<Column> columns;  // in table order
    std::vector<std::string> primaryKey;
    std::vector<std::vector<std::string>> uniqueKeys;  // including the primary key

    const Column* column(const std::string& name) const;
    bool isUniqueKey(const std::vector<std::string>& columns) const;
};

// A function callable under /rpc: its input arguments in order and what it returns.
struct FunctionArg {
    std::string name;  // empty for an unnamed argument
    std::string type;  // format_type()
    bool hasDefault = false;
    bool variadic = false;
};

struct Function {
    std::string schema;
    std::string name;
    std::vector<FunctionArg> args;
    bool returnsSet = false;
    bool returnsVoid = false;
    char volatility = 'v';  // 'i'mmutable, 's'table, 'v'olatile
    double rows = 0;  // the planner's row estimate (ROWS n) of a set-returning one
    std::string rowTable;  // a table or view of the same schema whose rows it returns
    std::vector<Column> outColumns;  // RETURNS TABLE / OUT arguments, when not a table's rows
    std::string scalarType;  // otherwise: the one value's type

    bool returnsRows() const { return !rowTable.empty() || !outColumns.empty(); }
};

struct SchemaCache {
    std::string name;
    std::map<std::string, Table> tables;
    std::vector<ForeignKey> foreignKeys;
    std::multimap<std::string, Function> functions;

    const Table* table(const std::string& name) const;
};

// Reads the catalog of `schema` through `db` (outside any request transaction). Throws
// RestError when the catalog cannot be read.
std::shared_ptr<const SchemaCache> loadSchemaCache(PgConnection& db, const std::string& schema);

// The caches of the schemas read so far, shared by the event loop's thread and the workers.
class SchemaCaches {
public:
    // The cache of `schema`, loaded on first use; safe to call from several worker threads.
    std::shared_ptr<const SchemaCache> cached(PgConnection& db, const std::string& schema);
    // The cache of `schema` when it is loaded, else null; never touches the database.
    std::shared_ptr<const SchemaCache> loaded(const std::string& schema) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const SchemaCache>> caches_;  // by schema name
};

}  // namespace teq::server::rest
