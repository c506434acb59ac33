#pragma once
// One request = one transaction as the caller's role, with the caller's JWT claims set the
// way PostgREST sets them, so auth.uid() and row-level security see the caller.

#include "db/pg_connection.h"
#include "http/http_types.h"
#include "rest/sql_builder.h"

#include <string>
#include <vector>

namespace teq::server::rest {

class RestTransaction {
public:
    // Throws RestError when the role is not one a request may take. Nothing is sent before the
    // first statement, which carries the transaction's setup with it. `statementTimeoutMs` 0: no timeout.
    RestTransaction(PgConnection& db, const AuthContext& auth, const std::string& method, const std::string& path,
                    bool readOnly, long long statementTimeoutMs);
    ~RestTransaction();  // rolls back unless committed
    RestTransaction(const RestTransaction&) = delete;
    RestTransaction& operator=(const RestTransaction&) = delete;

    // Runs the statement; a database error (in it or in the setup) rolls back and is thrown as RestError.
    PgResult run(const SqlStatement& statement);
    // The same with the commit sent along, for a statement whose result cannot undo it.
    PgResult runAndCommit(const SqlStatement& statement);
    void commit();
    void rollback();

private:
    PgConnection& db_;
    bool anonymous_;
    bool open_ = false;
    std::vector<PgStatement> setup_;  // sent with the first statement

    PgResult send(const SqlStatement& statement, bool commitToo);
    PgResult checked(PgResult result);
};

}  // namespace teq::server::rest
