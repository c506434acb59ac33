#pragma once
// One libpq connection, used from one thread at a time. Values always travel as
// parameters; nothing here splices text into SQL.

#include <memory>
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
    PgError error;  // set when !ok
    std::vector<std::string> columns;  // column names in order
    std::vector<std::vector<PgParam>> rows;  // text values, nullopt for NULL
    long long affected = 0;  // rows affected by INSERT/UPDATE/DELETE

    // First column of the first row, when present.
    std::optional<std::string> scalar() const;
};

struct PgStatement {
    std::string sql;
    std::vector<PgParam> params;
};

// Answers to groups sent without waiting, gathered as they arrive (see PgConnection::sendGroups).
struct PendingGroups {
    std::vector<size_t> sizes;  // statements per group
    std::vector<std::vector<PgResult>> results;  // one list per group, filled in order
    size_t group = 0;  // the group whose answers are arriving
    bool statementOpen = false;  // a statement's result read, its end not yet

    bool complete() const { return group == sizes.size(); }
};

class PgConnection {
public:
    // Connects, waiting at most a few seconds for the server.
    explicit PgConnection(const std::string& conninfo);

    // Begins connecting without waiting: drive it with continueConnecting() whenever its
    // socket is ready for what the last step asked (the first step waits for writing).
    static std::unique_ptr<PgConnection> startConnecting(const std::string& conninfo);
    enum class ConnectStep { WaitForRead, WaitForWrite, Connected, Failed };
    ConnectStep continueConnecting();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    bool isOpen() const;
    // Whether an idle connection is still usable: reads, without waiting, whatever the server
    // sent unasked, which after a server restart is its goodbye and the end of the stream.
    bool stillAlive();
    std::string lastConnectError() const;

    // One statement with $1..$n parameters (all sent as untyped text, so PostgreSQL casts
    // them as it would a literal).
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // Groups of statements sent together and answered in one round trip. Each group is its own
    // transaction, so a failure stays inside its group. One result per statement, in order.
    std::vector<std::vector<PgResult>> execGroups(const std::vector<std::vector<PgStatement>>& groups);

    // execGroups without waiting, for a connection driven by an event loop: sendGroups() queues
    // the groups, then advance() is called whenever the socket is ready for what it last asked,
    // until it asks for nothing: then every result is in (failures included).
    PendingGroups sendGroups(const std::vector<std::vector<PgStatement>>& groups);
    enum class Wait { Nothing, Read, ReadOrWrite };
    Wait advance(PendingGroups& pending);
    // Whether the connection is open and outside any transaction, ready for the next request.
    bool isIdle() const;

    // Several statements without parameters (schema files, seed files).
    PgResult execScript(const std::string& sql);

    // Quote an identifier for SQL ("a""b"). Use only after checking it against the catalog.
    static std::string quoteIdent(const std::string& ident);

    // A command sent without waiting for its end (LISTEN on a connection the event loop
    // watches); commandFinished() says, once the answer is in, whether it succeeded.
    bool sendCommand(const std::string& sql);
    std::optional<bool> commandFinished();

    // For a connection that LISTENs: its socket (to watch for input), reading what arrived
    // without blocking, and the payloads of the notifications received so far.
    int socketDescriptor() const;
    bool consumeInput();
    std::vector<std::string> takeNotifications();

private:
    PgConnection() = default;
    // Takes every result that arrived; true once all of them are in.
    bool readArrived(PendingGroups& pending);

    pg_conn* conn_ = nullptr;
    std::string connectError_;
};

}  // namespace teq::server
