/*
 * Converts the auth service's session JSON to a Session and back, and keeps that JSON in one file
 * between runs. save() writes what sessionToJson() builds and load() hands the file to
 * sessionFromJson(), so a field must be in both converters to survive a restart. An empty path
 * switches the store off: load() finds nothing, save() and remove() do nothing.
 */
#include "supabase/session_store.h"

#include "supabase/log.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace supabase {

namespace {

QString text(const Row& json, const char* key)
{
    // find() gives end() on a value that is not an object, so a missing key, a wrong type and a
    // wrong container all come back as an empty string.
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// `exp` claim of a JWT, 0 when it cannot be read. The token itself is never logged.
qint64 expiryClaim(const QString& jwt)
{
    const QStringList parts = jwt.split(QLatin1Char('.'));
    if (parts.size() != 3) return 0;
    const QByteArray payload =
        QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // With exceptions off, broken JSON gives a discarded value, which fails is_object() below and
    // so ends as 0.
    const Row claims = Row::parse(payload.toStdString(), nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) return 0;
    return claims["exp"].get<qint64>();
}

}  // namespace

User userFromJson(const Row& json)
{
    User user;
    user.id = text(json, "id");
    user.email = text(json, "email");
    if (json.contains("user_metadata") && json["user_metadata"].is_object()) user.userMetadata = json["user_metadata"];
    return user;
}

Session sessionFromJson(const Row& json)
{
    if (!json.is_object()) throw std::runtime_error("session is not an object");
    Session session;
    session.accessToken = text(json, "access_token");
    session.refreshToken = text(json, "refresh_token");
    if (const QString type = text(json, "token_type"); !type.isEmpty()) session.tokenType = type;
    if (json.contains("expires_in") && json["expires_in"].is_number())
        session.expiresIn = json["expires_in"].get<qint64>();
    if (json.contains("expires_at") && json["expires_at"].is_number())
        session.expiresAt = json["expires_at"].get<qint64>();
    // A stated expires_at wins, then the token's own exp claim, and only then the clock:
    // expires_in 3600 read at second 1000 gives 4600. The clock comes last because it counts from
    // the moment of parsing, not from when the token was issued.
    if (session.expiresAt == 0) session.expiresAt = expiryClaim(session.accessToken);
    if (session.expiresAt == 0 && session.expiresIn > 0)
        session.expiresAt = QDateTime::currentSecsSinceEpoch() + session.expiresIn;
    if (json.contains("user") && json["user"].is_object()) session.user = userFromJson(json["user"]);
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || session.user.id.isEmpty())
        throw std::runtime_error("session lacks tokens or user");
    return session;
}

Row sessionToJson(const Session& session)
{
    return Row{{"access_token", session.accessToken.toStdString()},
               {"token_type", session.tokenType.toStdString()},
               {"expires_in", session.expiresIn},
               {"expires_at", session.expiresAt},
               {"refresh_token", session.refreshToken.toStdString()},
               {"user",
                {{"id", session.user.id.toStdString()},
                 {"email", session.user.email.toStdString()},
                 {"user_metadata", session.user.userMetadata}}}};
}

SessionStore::SessionStore(QString path) : m_path(std::move(path)) { }

std::optional<Session> SessionStore::load() const
{
    if (!isEnabled()) return std::nullopt;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A damaged file parses to a discarded value, which sessionFromJson() rejects by throwing, so
    // bad JSON and missing fields end in the same catch.
    const Row json = Row::parse(file.readAll().toStdString(), nullptr, false);
    try {
        return sessionFromJson(json);
    } catch (const std::exception&) {
        qCWarning(lcSupabase) << "Ignoring an unreadable session file";
        return std::nullopt;
    }
}

void SessionStore::save(const Session& session) const
{
    if (!isEnabled()) return;
    // QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // Owner-only before a single byte of the tokens is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcSupabase).noquote() << "Could not keep the session in" << m_path << ":" << file.errorString();
        return;
    }
    // QSaveFile remembers a failed write and then fails commit(), so one check is enough. Until
    // commit() puts the new file in place, the earlier session stays intact, also after the early
    // return above.
    file.write(QByteArray::fromStdString(sessionToJson(session).dump()));
    if (!file.commit())
        qCWarning(lcSupabase).noquote() << "Could not keep the session in" << m_path << ":" << file.errorString();
}

void SessionStore::remove() const
{
    if (isEnabled()) QFile::remove(m_path);
}

}  // namespace supabase
