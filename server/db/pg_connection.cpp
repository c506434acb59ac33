/*
 * Wraps one libpq connection and turns libpq results into PgResult values, so a lost connection
 * reaches the caller as an ordinary failed result. Groups of statements run in pipeline mode:
 * sendGroups queues them, advance flushes output and reads what has come, and PendingGroups
 * carries the position between calls. The blocking execGroups is the same two steps with a poll
 * between them. A null conn_ stands for a connection that failed to open.
 */
#include "db/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

namespace teq::server {

namespace {

std::optional<std::string> errorField(const PGresult* result, int field)
{
    const char* value = PQresultErrorField(result, field);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Without a connection object there is no libpq message to copy, so a fixed text takes its place.
PgResult brokenConnection(pg_conn* conn)
{
    PgResult result;
    result.ok = false;
    result.error.sqlstate = "08006";
    result.error.message = conn ? PQerrorMessage(conn) : "no database connection";
    return result;
}

// Reads one libpq result into a PgResult and frees it.
PgResult takeResult(PGresult* raw, pg_conn* conn)
{
    // libpq hands back null, not a result, when it could not send the command at all.
    if (!raw) return brokenConnection(conn);
    PgResult result;
    const auto status = PQresultStatus(raw);
    if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
        const int columnCount = PQnfields(raw);
        const int rowCount = PQntuples(raw);
        result.columns.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) result.columns.emplace_back(PQfname(raw, c));
        result.rows.reserve(rowCount);
        for (int r = 0; r < rowCount; ++r) {
            std::vector<PgParam> row;
            row.reserve(columnCount);
            for (int c = 0; c < columnCount; ++c) {
                // PQgetvalue gives an empty string for NULL too, so only this test keeps the two
                // apart.
                if (PQgetisnull(raw, r, c))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(std::string(PQgetvalue(raw, r, c), PQgetlength(raw, r, c)));
            }
            result.rows.push_back(std::move(row));
        }
        const char* tuples = PQcmdTuples(raw);
        // The command tag counts rows for SELECT as well; if it holds no number, the rows read are
        // counted.
        result.affected = (tuples && *tuples) ? std::atoll(tuples) : rowCount;
    } else if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
        const char* tuples = PQcmdTuples(raw);
        result.affected = (tuples && *tuples) ? std::atoll(tuples) : 0;
    } else {
        result.ok = false;
        // Errors raised inside libpq itself carry no SQLSTATE field, so they get the general
        // internal error code.
        result.error.sqlstate = errorField(raw, PG_DIAG_SQLSTATE).value_or("XX000");
        result.error.message = errorField(raw, PG_DIAG_MESSAGE_PRIMARY).value_or(PQresultErrorMessage(raw));
        result.error.detail = errorField(raw, PG_DIAG_MESSAGE_DETAIL);
        result.error.hint = errorField(raw, PG_DIAG_MESSAGE_HINT);
        // A dead connection overrides the server's own code, so callers can tell it from a
        // statement that merely failed.
        if (PQstatus(conn) == CONNECTION_BAD) result.error.sqlstate = "08006";
    }
    PQclear(raw);
    return result;
}

void ignoreNotices(void*, const char*) { }

// Seconds a connection attempt may take before it counts as failed.
const char* const kConnectTimeout = "5";

// The conninfo (URL or key=value text) with a connect timeout added, unless it names one.
pg_conn* connectWithTimeout(const std::string& conninfo, bool wait)
{
    // The final argument 1 makes libpq expand dbname as a full conninfo, and a later setting
    // replaces an earlier one. The timeout must therefore come first: "host=db connect_timeout=2"
    // waits 2 seconds, plain "host=db" waits 5.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {kConnectTimeout, conninfo.c_str(), nullptr};
    return wait ? PQconnectdbParams(keywords, values, 1) : PQconnectStartParams(keywords, values, 1);
}

}  // namespace

std::optional<std::string> PgResult::scalar() const
{
    // No rows, no columns and a NULL value all come back as nullopt.
    if (rows.empty() || rows.front().empty()) return std::nullopt;
    return rows.front().front();
}

PgConnection::PgConnection(const std::string& conninfo)
{
    conn_ = connectWithTimeout(conninfo, true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message belongs to the connection object, so it is copied before PQfinish frees it.
        connectError_ = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        return;
    }
    // NOTICE/WARNING lines from schema scripts would otherwise go to stderr unasked.
    PQsetNoticeProcessor(conn_, ignoreNotices, nullptr);
}

std::unique_ptr<PgConnection> PgConnection::startConnecting(const std::string& conninfo)
{
    std::unique_ptr<PgConnection> connection(new PgConnection());
    connection->conn_ = connectWithTimeout(conninfo, false);
    // If libpq returned null, conn_ stays null and continueConnecting() answers Failed with no
    // message stored.
    if (connection->conn_ && PQstatus(connection->conn_) == CONNECTION_BAD) {
        connection->connectError_ = PQerrorMessage(connection->conn_);
        PQfinish(connection->conn_);
        connection->conn_ = nullptr;
    }
    return connection;
}

PgConnection::ConnectStep PgConnection::continueConnecting()
{
    if (!conn_) return ConnectStep::Failed;
    switch (PQconnectPoll(conn_)) {
    case PGRES_POLLING_READING:
        return ConnectStep::WaitForRead;
    case PGRES_POLLING_WRITING:
        return ConnectStep::WaitForWrite;
    case PGRES_POLLING_OK:
        PQsetNoticeProcessor(conn_, ignoreNotices, nullptr);
        return ConnectStep::Connected;
    default:
        connectError_ = PQerrorMessage(conn_);
        PQfinish(conn_);
        // Later calls now answer Failed at once, and the destructor does not finish the connection
        // a second time.
        conn_ = nullptr;
        return ConnectStep::Failed;
    }
}

bool PgConnection::stillAlive()
{
    // A few rounds at most: an idle connection gets little more than notices and its goodbye.
    for (int round = 0; round < 4 && isOpen(); ++round) {
        pollfd input{PQsocket(conn_), POLLIN, 0};
        // With a zero timeout, 0 means nothing waits to be read, so the status known so far
        // stands.
        if (poll(&input, 1, 0) <= 0) break;
        // The end of the stream is noticed only by reading; until then PQstatus still reports a
        // good connection.
        if (!PQconsumeInput(conn_)) return false;
    }
    return isOpen();
}
PgConnection::~PgConnection()
{
    if (conn_) PQfinish(conn_);
}

bool PgConnection::isOpen() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

std::string PgConnection::lastConnectError() const
{
    return connectError_;
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params)
{
    if (!conn_) return brokenConnection(conn_);
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers borrow from params, which outlives the call; a null pointer is sent as SQL
    // NULL.
    for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
    PGresult* raw =
        PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    return takeResult(raw, conn_);
}

namespace {

// Queues the groups in pipeline mode; statements between two sync points form one implicit transaction.
bool queueGroups(pg_conn* conn, const std::vector<std::vector<PgStatement>>& groups)
{
    if (!conn || PQenterPipelineMode(conn) != 1) return false;
    for (const auto& group : groups) {
        for (const auto& statement : group) {
            std::vector<const char*> values;
            for (const auto& param : statement.params) values.push_back(param ? param->c_str() : nullptr);
            if (PQsendQueryParams(conn, statement.sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                  nullptr, nullptr, 0)
                != 1)
                return false;
        }
        // An empty group gets its sync point too, because readArrived() expects one per group.
        if (PQpipelineSync(conn) != 1) return false;
    }
    return true;
}

// The answers still missing, each as the broken connection's error.
void failTheRest(PendingGroups& pending, pg_conn* conn)
{
    // resize only adds entries, so answers already read are kept. With sizes {2, 3} and one result
    // in group 0, this adds one error there and three in group 1, and leaves pending complete.
    for (; !pending.complete(); ++pending.group)
        pending.results[pending.group].resize(pending.sizes[pending.group], brokenConnection(conn));
}

}  // namespace

std::vector<std::vector<PgResult>> PgConnection::execGroups(const std::vector<std::vector<PgStatement>>& groups)
{
    // The event loop's way, with this thread waiting on the socket in its place.
    PendingGroups pending = sendGroups(groups);
    for (Wait wait = advance(pending); wait != Wait::Nothing; wait = advance(pending)) {
        // Writing is watched only while output is unsent; a socket with room to write would
        // otherwise end each poll at once and make this loop spin.
        pollfd socket{PQsocket(conn_), static_cast<short>(POLLIN | (wait == Wait::ReadOrWrite ? POLLOUT : 0)), 0};
        poll(&socket, 1, -1);
    }
    return std::move(pending.results);
}

PendingGroups PgConnection::sendGroups(const std::vector<std::vector<PgStatement>>& groups)
{
    PendingGroups pending;
    for (const auto& group : groups) pending.sizes.push_back(group.size());
    pending.results.resize(groups.size());
    // In blocking mode a large batch could get stuck sending while the server waits for its
    // answers to be read. On failure every result is filled in here, so the next advance() returns
    // Nothing.
    if (!conn_ || PQsetnonblocking(conn_, 1) != 0 || !queueGroups(conn_, groups)) failTheRest(pending, conn_);
    return pending;
}

PgConnection::Wait PgConnection::advance(PendingGroups& pending)
{
    // Input is taken in while output still waits, so a server answering early never blocks on us.
    if (!pending.complete() && conn_ && PQconsumeInput(conn_)) {
        // PQflush gives 1 while output remains, 0 when all is sent and -1 on failure, which falls
        // through to failTheRest below.
        const int unsent = PQflush(conn_);
        if (unsent == 1) return Wait::ReadOrWrite;
        if (unsent == 0 && !readArrived(pending)) return Wait::Read;
    }
    // Adds nothing when all answers have arrived.
    failTheRest(pending, conn_);
    // libpq refuses PQexec and PQexecParams in pipeline mode, so it must be left before exec() can
    // work again.
    if (conn_) PQexitPipelineMode(conn_);
    return Wait::Nothing;
}

bool PgConnection::readArrived(PendingGroups& pending)
{
    // PQgetResult would block while PQisBusy holds, so the loop stops there and resumes from
    // pending on the next call. For a group of two statements the reads are result, null, result,
    // null, sync point.
    while (!pending.complete() && !PQisBusy(conn_)) {
        PGresult* raw = PQgetResult(conn_);
        auto& results = pending.results[pending.group];
        if (pending.statementOpen) {
            // A statement's results end with a null.
            if (raw)
                PQclear(raw);
            else
                pending.statementOpen = false;
        } else if (results.size() == pending.sizes[pending.group]) {
            PQclear(raw);  // the sync point
            ++pending.group;
        } else if (!raw) {
            // A null where a result was due means no more will come; completing pending also ends
            // the loop.
            failTheRest(pending, conn_);
        } else {
            // Statements skipped after a failure in their group still yield a result, marked
            // aborted, which takeResult stores as failed. That keeps one entry per statement.
            results.push_back(takeResult(raw, conn_));
            pending.statementOpen = true;
        }
    }
    return pending.complete();
}

bool PgConnection::isIdle() const
{
    // A failed transaction still awaiting its rollback is not idle either.
    return isOpen() && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

PgResult PgConnection::execScript(const std::string& sql)
{
    if (!conn_) return brokenConnection(conn_);
    // PQexec stops at the first failing statement and returns only the last result, so earlier
    // rows are dropped.
    return takeResult(PQexec(conn_, sql.c_str()), conn_);
}

std::string PgConnection::quoteIdent(const std::string& ident)
{
    std::string quoted = "\"";
    for (char c : ident) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool PgConnection::sendCommand(const std::string& sql)
{
    return conn_ && PQsendQuery(conn_, sql.c_str()) == 1;
}

std::optional<bool> PgConnection::commandFinished()
{
    // False covers a failed command and a lost connection alike; nullopt means ask again after
    // more input.
    if (!conn_ || !PQconsumeInput(conn_)) return false;
    if (PQisBusy(conn_)) return std::nullopt;
    bool ok = true;
    // libpq accepts the next command only after its results have been read up to the null.
    while (PGresult* result = PQgetResult(conn_)) {
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    return ok;
}

int PgConnection::socketDescriptor() const
{
    return conn_ ? PQsocket(conn_) : -1;
}

bool PgConnection::consumeInput()
{
    return conn_ && PQconsumeInput(conn_) == 1 && PQstatus(conn_) == CONNECTION_OK;
}

std::vector<std::string> PgConnection::takeNotifications()
{
    std::vector<std::string> payloads;
    if (!conn_) return payloads;
    // This yields only notifications already read from the socket, so consumeInput() has to run
    // first.
    while (PGnotify* notification = PQnotifies(conn_)) {
        payloads.emplace_back(notification->extra ? notification->extra : "");
        PQfreemem(notification);
    }
    return payloads;
}

}  // namespace teq::server
