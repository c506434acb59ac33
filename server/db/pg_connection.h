#pragma once
// One libpq connection, used from one worker thread at a time. Values always travel as
// parameters; nothing here splices text into SQL.

#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace teq::server {

// A value sent to PostgreSQL: text in PostgreSQL's input form, or SQL NULL.
using PgParam = std::optional<std::string>;

struct PgError {
    std::string sqlstate;  // e.g. "42501"; "08006" when the connection broke
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

struct PgResult {
    bool ok = true;
    PgError error;                                     // set when !ok
    std::vector<std::string> columns;                  // column names in order
    std::vector<std::vector<PgParam>> rows;            // text values, nullopt for NULL
    long long affected = 0;                            // rows affected by INSERT/UPDATE/DELETE

    // First column of the first row, when present.
    std::optional<std::string> scalar() const;
};

class PgConnection {
public:
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    bool isOpen() const;
    std::string lastConnectError() const;

    // One statement with $1..$n parameters (all sent as untyped text, so PostgreSQL casts
    // them as it would a literal).
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // Several statements without parameters (schema files, seed files).
    PgResult execScript(const std::string& sql);

    // Quote an identifier for SQL ("a""b"). Use only after checking it against the catalog.
    static std::string quoteIdent(const std::string& ident);

    // For a connection that LISTENs: its socket (to watch for input), reading what arrived
    // without blocking, and the payloads of the notifications received so far.
    int socketDescriptor() const;
    bool consumeInput();
    std::vector<std::string> takeNotifications();

private:
    pg_conn* conn_ = nullptr;
    std::string connectError_;
};

}  // namespace teq::server
