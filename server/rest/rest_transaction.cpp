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
    nlohmann::json claims = nlohmann::json::parse(auth.claimsJson, nullptr, false);
    if (!claims.is_object()) claims = nlohmann::json::object();
    if (!claims.contains("role")) claims["role"] = auth.role;
    PgParam subject;
    if (claims.contains("sub") && claims["sub"].is_string()) subject = claims["sub"].get<std::string>();
    return {claims.dump(), subject};
}

const char* kSettingsSql =
    "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.jwt.claim.sub', coalesce($3, ''), true), set_config('request.jwt.claim.role', $1, true), "
    "set_config('request.method', $4, true), set_config('request.path', $5, true), "
    "set_config('search_path', 'public, extensions', true), set_config('statement_timeout', $6, true)";

}  // namespace

RestTransaction::RestTransaction(PgConnection& db, const AuthContext& auth, const std::string& method,
                                 const std::string& path, bool readOnly, long long statementTimeoutMs)
    : db_(db), anonymous_(auth.role == "anon")
{
    if (!kRequestRoles.count(auth.role))
        throw RestError(403, "42501", "permission denied to set role \"" + auth.role + "\"");
    auto [claims, subject] = claimsFor(auth);
    setup_ = {{readOnly ? "begin isolation level read committed read only" : "begin isolation level read committed", {}},
              {kSettingsSql, {auth.role, claims, subject, method, path, std::to_string(statementTimeoutMs)}}};
}

RestTransaction::~RestTransaction()
{
    if (open_) rollback();
}

PgResult RestTransaction::run(const SqlStatement& statement)
{
    return send(statement, false);
}

PgResult RestTransaction::runAndCommit(const SqlStatement& statement)
{
    return send(statement, true);
}

PgResult RestTransaction::send(const SqlStatement& statement, bool commitToo)
{
    // Begin, settings, the statement and the commit go out together and come back in one round
    // trip; after a failure PostgreSQL skips the rest, so the first failure is the one to report.
    std::vector<PgStatement> batch = std::move(setup_);
    batch.push_back({statement.sql, statement.params});
    if (commitToo) batch.push_back({"commit", {}});
    open_ = true;
    std::vector<PgResult> results = std::move(db_.execGroups({batch}).front());
    const auto failed = std::find_if(results.begin(), results.end(), [](const PgResult& r) { return !r.ok; });
    if (failed != results.end()) checked(std::move(*failed));
    if (commitToo) open_ = false;
    return std::move(results[batch.size() - (commitToo ? 2 : 1)]);
}

void RestTransaction::commit()
{
    open_ = false;
    checked(db_.exec("commit"));
}

void RestTransaction::rollback()
{
    open_ = false;
    db_.exec("rollback");
}

PgResult RestTransaction::checked(PgResult result)
{
    if (result.ok) return result;
    if (open_) rollback();
    throw fromPgError(result.error, anonymous_);
}

}  // namespace teq::server::rest
