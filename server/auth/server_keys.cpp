/*
 * Builds the two API keys as JWTs signed with the project secret, and later recognises a presented
 * key by comparing it whole with the stored strings, not by checking its signature.
 */
#include "auth/server_keys.h"

#include "auth/jwt.h"

#include <nlohmann/json.hpp>

namespace teq::server {

namespace {

constexpr long long kTenYears = 10LL * 365 * 24 * 3600;

std::string apiKey(const char* role, const QByteArray& secret, long long issuedAt)
{
    nlohmann::ordered_json claims = {
        {"iss", "supabase"}, {"ref", "teq-local"}, {"role", role}, {"iat", issuedAt}, {"exp", issuedAt + kTenYears}};
    return signJwt(claims, secret);
}

}  // namespace

std::optional<std::string> ServerKeys::roleOfKey(const std::string& key) const
{
    // A ServerKeys that was never filled holds empty keys, which an empty input could otherwise
    // match and be given a role.
    if (key.empty()) return std::nullopt;
    const QByteArray given = QByteArray::fromStdString(key);
    if (equalInConstantTime(given, QByteArray::fromStdString(anonKey))) return std::string("anon");
    if (equalInConstantTime(given, QByteArray::fromStdString(serviceRoleKey))) return std::string("service_role");
    return std::nullopt;
}

ServerKeys deriveKeys(const QByteArray& jwtSecret, long long issuedAt)
{
    return ServerKeys{jwtSecret, apiKey("anon", jwtSecret, issuedAt), apiKey("service_role", jwtSecret, issuedAt)};
}

}  // namespace teq::server
