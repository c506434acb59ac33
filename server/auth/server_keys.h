#pragma once
// The project's JWT secret and the two API keys derived from it.

#include <QByteArray>
#include <optional>
#include <string>

namespace teq::server {

struct ServerKeys {
    QByteArray jwtSecret;
    std::string anonKey;
    std::string serviceRoleKey;

    // The role a key grants ("anon" or "service_role"), or nothing for an unknown key.
    std::optional<std::string> roleOfKey(const std::string& key) const;
};

// Keys for a given secret and issue time (tests and benchmarks make their own).
ServerKeys deriveKeys(const QByteArray& jwtSecret, long long issuedAt);

}  // namespace teq::server
