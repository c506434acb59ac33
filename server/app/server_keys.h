#pragma once
// The project's JWT secret and the two API keys derived from it. The secret is made once per
// data directory and kept there (owner-only); nothing secret is built into the program.

#include <QByteArray>
#include <QString>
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

// Loads DIR/secrets.json or creates it with a fresh random secret. Throws std::runtime_error.
ServerKeys loadOrCreateKeys(const QString& dataDir);

// Keys for a given secret and issue time (tests and benchmarks make their own).
ServerKeys deriveKeys(const QByteArray& jwtSecret, long long issuedAt);

}  // namespace teq::server
