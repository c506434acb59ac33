/*
 * Runs a request's SQL inside one transaction under the caller's role. The constructor only
 * prepares `begin` and the settings in `setup_`; the first `send` takes them along, so opening the
 * transaction costs no round trip of its own. `run` leaves the transaction open for more
 * statements and for `commit` or `rollback`, while `runAndCommit` ends it in the same batch.
 * Failures meet in `checked`, which rolls back before it throws.
 */
#include "rest/rest_transaction.h"

#include "rest/rest_error.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace teq::server::rest {

namespace {

const std::set<std::string> kRequestRoles = {"anon", "authenticated", "service_role"};

// The claims with `role` filled in, and the subject for the legacy per-claim setting.
std::pair<std::string, PgParam> claimsFor(const AuthContext& auth)
{
    // Parsing without exceptions: claims that are malformed or not an object become an empty
    // object, which then holds just the role. A role already in the claims is kept as it is.
    nlohmann::json claims = nlohmann::json::parse(auth.claimsJson, nullptr, false);
    if (!claims.is_object()) claims = nlohmann::json::object();
    if (!claims.contains("role")) claims["role"] = auth.role;
    PgParam subject;
    if (claims.contains("sub") && claims["sub"].is_string()) subject = claims["sub"].get<std::string>();
    return {claims.dump(), subject};
}

// The third argument `true` makes each setting local to the transaction, so the role and claims
// vanish at commit or rollback and do not reach the next user of the pooled connection.
const char* kSettingsSql =
    "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.jwt.claim.sub', coalesce($3, ''), true), set_config('request.jwt.claim.role', $1, true), "
    "set_config('request.method', $4, true), set_config('request.path', $5, true), "
    "set_config('search_path', 'public, extensions', true), set_config('statement_timeout', $6, true)";

// Moved in whole: an insert's rows travel as one parameter, which may be megabytes.
std::vector<std::vector<PgStatement>> oneGroup(std::vector<PgStatement> statements)
{
    // An initializer list would copy the statements, so the group is pushed instead.
    std::vector<std::vector<PgStatement>> groups;
    groups.push_back(std::move(statements));
    return groups;
}

}  // namespace

RestTransaction::RestTransaction(DbLease db, const AuthContext& auth, const std::string& method,
                                 const std::string& path, bool readOnly, long long statementTimeoutMs)
    : db_(std::move(db)), anonymous_(auth.role == "anon")
{
    if (!kRequestRoles.count(auth.role))
        throw RestError(403, "42501", "permission denied to set role \"" + auth.role + "\"");
    auto [claims, subject] = claimsFor(auth);
    setup_ = {
        {readOnly ? "begin isolation level read committed read only" : "begin isolation level read committed", {}},
        {kSettingsSql, {auth.role, claims, subject, method, path, std::to_string(statementTimeoutMs)}}};
}

QCoro::Task<PgResult> RestTransaction::run(SqlStatement statement)
{
    return send(std::move(statement), false);
}

QCoro::Task<PgResult> RestTransaction::runAndCommit(SqlStatement statement)
{
    return send(std::move(statement), true);
}

QCoro::Task<PgResult> RestTransaction::send(SqlStatement statement, bool commitToo)
{
    // Begin, settings, the statement and the commit go out together and come back in one round
    // trip; after a failure PostgreSQL skips the rest, so the first failure is the one to report.
    std::vector<PgStatement> batch = std::move(setup_);
    batch.push_back({std::move(statement.sql), std::move(statement.params)});
    if (commitToo) batch.push_back({"commit", {}});
    // The statement's place depends on what surrounds it. First call with commit: begin, settings,
    // statement, commit, so 4 - 2 = 2. A later `run` finds `setup_` empty and has 1 - 1 = 0.
    const size_t answer = batch.size() - (commitToo ? 2 : 1);
    std::vector<PgResult> results = std::move((co_await db_.execGroups(oneGroup(std::move(batch)))).front());
    const auto failed = std::find_if(results.begin(), results.end(), [](const PgResult& r) { return !r.ok; });
    // `checked` throws for a failed result, so the line below is reached only when the whole batch
    // succeeded.
    if (failed != results.end()) co_await checked(std::move(*failed));
    co_return std::move(results[answer]);
}

QCoro::Task<PgResult> RestTransaction::exec(std::string sql)
{
    std::vector<PgStatement> statement;
    statement.push_back({std::move(sql), {}});
    co_return std::move((co_await db_.execGroups(oneGroup(std::move(statement)))).front().front());
}

QCoro::Task<> RestTransaction::commit()
{
    PgResult committed = co_await exec("commit");
    co_await checked(std::move(committed));
}

QCoro::Task<> RestTransaction::rollback()
{
    co_await exec("rollback");
}

QCoro::Task<PgResult> RestTransaction::checked(PgResult result)
{
    if (result.ok) co_return result;
    co_await rollback();
    throw fromPgError(result.error, anonymous_);
}

}  // namespace teq::server::rest
