#include "db/pg_connection.h"

#include <libpq-fe.h>

namespace teq::server {

namespace {

std::optional<std::string> errorField(const PGresult* result, int field)
{
    const char* value = PQresultErrorField(result, field);
    if (!value) return std::nullopt;
    return std::string(value);
}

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
                if (PQgetisnull(raw, r, c))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(std::string(PQgetvalue(raw, r, c), PQgetlength(raw, r, c)));
            }
            result.rows.push_back(std::move(row));
        }
        const char* tuples = PQcmdTuples(raw);
        result.affected = (tuples && *tuples) ? std::atoll(tuples) : rowCount;
    } else if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
        const char* tuples = PQcmdTuples(raw);
        result.affected = (tuples && *tuples) ? std::atoll(tuples) : 0;
    } else {
        result.ok = false;
        result.error.sqlstate = errorField(raw, PG_DIAG_SQLSTATE).value_or("XX000");
        result.error.message = errorField(raw, PG_DIAG_MESSAGE_PRIMARY).value_or(PQresultErrorMessage(raw));
        result.error.detail = errorField(raw, PG_DIAG_MESSAGE_DETAIL);
        result.error.hint = errorField(raw, PG_DIAG_MESSAGE_HINT);
        if (PQstatus(conn) == CONNECTION_BAD) result.error.sqlstate = "08006";
    }
    PQclear(raw);
    return result;
}

void ignoreNotices(void*, const char*) {}

}  // namespace

std::optional<std::string> PgResult::scalar() const
{
    if (rows.empty() || rows.front().empty()) return std::nullopt;
    return rows.front().front();
}

PgConnection::PgConnection(const std::string& conninfo)
{
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        connectError_ = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        return;
    }
    // NOTICE/WARNING lines from schema scripts would otherwise go to stderr unasked.
    PQsetNoticeProcessor(conn_, ignoreNotices, nullptr);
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
    for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
    PGresult* raw = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    return takeResult(raw, conn_);
}

PgResult PgConnection::execScript(const std::string& sql)
{
    if (!conn_) return brokenConnection(conn_);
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
    while (PGnotify* notification = PQnotifies(conn_)) {
        payloads.emplace_back(notification->extra ? notification->extra : "");
        PQfreemem(notification);
    }
    return payloads;
}

}  // namespace teq::server
