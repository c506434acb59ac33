/*
 * Keeps one random secret and its issue time in secrets.json and signs the two API keys from them
 * on each start. The keys themselves are not stored there; since the issue time is saved with the
 * secret, their claims stay the same from one start to the next.
 */
#include "app/server_keys.h"

#include "app/private_file.h"
#include "auth/jwt.h"

#include <QFile>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace teq::server {

namespace {

constexpr long long kTenYears = 10LL * 365 * 24 * 3600;

// The expiry counts years of 365 days, 315,360,000 seconds in all: issued at 1,700,000,000, a key
// expires at 2,015,360,000.
std::string apiKey(const char* role, const QByteArray& secret, long long issuedAt)
{
    nlohmann::ordered_json claims = {{"iss", "supabase"}, {"ref", "teq-local"}, {"role", role},
                                     {"iat", issuedAt}, {"exp", issuedAt + kTenYears}};
    return signJwt(claims, secret);
}

QByteArray randomSecret()
{
    // The buffer starts undefined and is filled completely: 32 bytes are 8 words of 4. The 64 hex
    // characters, not the raw bytes, serve as the signing secret.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

}  // namespace

std::optional<std::string> ServerKeys::roleOfKey(const std::string& key) const
{
    // Without this, an empty key would match a ServerKeys whose key fields were never filled.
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

ServerKeys loadOrCreateKeys(const QString& dataDir)
{
    const QString path = dataDir + QStringLiteral("/secrets.json");
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
        // With exceptions off, malformed JSON gives a value that is not an object, so it ends in
        // the same error as a missing field. The file is left as it is, because a new secret would
        // invalidate the keys already handed out.
        const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("jwt_secret") || !json["jwt_secret"].is_string() ||
            !json.contains("issued_at") || !json["issued_at"].is_number_integer())
            throw std::runtime_error(path.toStdString() + " is damaged; remove it to make new keys");
        return deriveKeys(QByteArray::fromStdString(json["jwt_secret"].get<std::string>()),
                          json["issued_at"].get<long long>());
    }
    const QByteArray secret = randomSecret();
    const long long issuedAt = unixNow();
    nlohmann::ordered_json json = {{"jwt_secret", secret.toStdString()}, {"issued_at", issuedAt}};
    writePrivateFile(path, QByteArray::fromStdString(json.dump(2) + "\n"));
    return deriveKeys(secret, issuedAt);
}

}  // namespace teq::server
