/*
 * Reads the JWT secret and its issue time from the data directory, or makes and stores them on the
 * first run, and derives the server's keys from the pair either way.
 */
#include "app/secrets_file.h"

#include "app/private_file.h"
#include "auth/jwt.h"

#include <QFile>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace teq::server {

namespace {

// 32 random bytes, filled as eight 32-bit words, become 64 hex characters.
QByteArray randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

}  // namespace

ServerKeys loadOrCreateKeys(const QString& dataDir)
{
    const QString path = dataDir + QStringLiteral("/secrets.json");
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
        // With exceptions off, bad JSON yields a discarded value, which fails the is_object() test
        // below.
        const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("jwt_secret") || !json["jwt_secret"].is_string()
            || !json.contains("issued_at") || !json["issued_at"].is_number_integer())
            throw std::runtime_error(path.toStdString() + " is damaged; remove it to make new keys");
        return deriveKeys(QByteArray::fromStdString(json["jwt_secret"].get<std::string>()),
                          json["issued_at"].get<long long>());
    }
    const QByteArray secret = randomSecret();
    const long long issuedAt = unixNow();
    nlohmann::ordered_json json = {{"jwt_secret", secret.toStdString()}, {"issued_at", issuedAt}};
    // Stored before use, so a failed write stops the start instead of handing out keys the next
    // run could not derive again.
    writePrivateFile(path, QByteArray::fromStdString(json.dump(2) + "\n"));
    return deriveKeys(secret, issuedAt);
}

}  // namespace teq::server
