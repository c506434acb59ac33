#pragma once
// One request = one transaction as the caller's role, with the caller's JWT claims set the
// way PostgREST sets them, so auth.uid() and row-level security see the caller.

#include "db/async_db_pool.h"
#include "http/http_types.h"
#include "rest/sql_builder.h"

#include <string>
#include <vector>

namespace teq::server::rest {

class RestTransaction {
public:
    // Throws RestError when the role is not one a request may take. Nothing is sent before the
    // first statement, which carries the transaction's setup with it. `statementTimeoutMs` 0: no
    // timeout. A transaction neither committed nor rolled back ends with its lease: the
    // connection is closed, which rolls it back.
    RestTransaction(DbLease db, const AuthContext& auth, const std::string& method, const std::string& path,
                    bool readOnly, long long statementTimeoutMs);
    RestTransaction(RestTransaction&&) = default;

    // Runs the statement; a database error (in it or in the setup) rolls back and is thrown as RestError.
    QCoro::Task<PgResult> run(SqlStatement statement);
    // The same with the commit sent along, for a statement whose result cannot undo it.
    QCoro::Task<PgResult> runAndCommit(SqlStatement statement);
    QCoro::Task<> commit();
    QCoro::Task<> rollback();

private:
    DbLease db_;
    bool anonymous_;
    std::vector<PgStatement> setup_;  // sent with the first statement

    QCoro::Task<PgResult> send(SqlStatement statement, bool commitToo);
    QCoro::Task<PgResult> exec(std::string sql);
    QCoro::Task<PgResult> checked(PgResult result);
};

}  // namespace teq::server::rest
