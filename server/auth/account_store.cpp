/*
 * Reads and changes accounts, sessions and refresh tokens with SQL on the connection the caller
 * passes in. A refresh token leaves here in clear once, for the client; the database gets its hash
 * and, after a replacement, the sealed form of the token that followed it. Sessions start in one
 * of two ways: startSession runs separate statements and relies on the caller's transaction, while
 * recordSignIn does everything in a single statement. Account rows are read through one shared
 * column list, whose order accountFromRow depends on.
 */
#include "auth/account_store.h"

#include "http/json_reply.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace teq::server {

namespace {

// SQL null, malformed text and JSON that is not an object, such as [1], all become {}. The parser
// is called with exceptions off and returns a discarded value on bad text, which is not an object
// either.
nlohmann::ordered_json parseObject(const std::optional<std::string>& text)
{
    if (!text) return nlohmann::ordered_json::object();
    auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
    return json.is_object() ? json : nlohmann::ordered_json::object();
}

// Must equal the SHA-256 digest length, since xorWithKeyOf pairs the bytes one to one, and be a
// multiple of 4, since randomToken fills whole 32-bit words.
constexpr int kTokenBytes = 32;
// Used for writing and reading tokens alike. 32 bytes give 43 characters, all usable in a URL.
constexpr auto kTokenEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::string randomToken()
{
    QByteArray bytes(kTokenBytes, Qt::Uninitialized);
    // The range is counted in quint32 words, so 32 bytes are 8 words. system() draws from the
    // operating system's generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(kTokenEncoding).toStdString();
}

// SHA-256 gives exactly as many bytes as a token has, so sealing is a one-time pad keyed by the
// older token.
QByteArray xorWithKeyOf(const std::string& token, QByteArray bytes)
{
    // The "successor\n" prefix keeps this key apart from refreshTokenHash of the same token. That
    // plain hash is stored in the database, so without the prefix a stored row would contain the
    // key to its own sealed successor.
    const QByteArray key =
        QCryptographicHash::hash("successor\n" + QByteArray::fromStdString(token), QCryptographicHash::Sha256);
    // XOR undoes itself, so the same function seals and opens. `bytes` must hold at least
    // kTokenBytes bytes; both callers see to that.
    for (int i = 0; i < kTokenBytes; ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i]);
    return bytes;
}

}  // namespace

// Timestamps that are not set are left out rather than sent as null. The single identity is made
// up from the account's own fields, with the user id standing for the identity id too, and no
// identity row is read.
nlohmann::ordered_json Account::toJson() const
{
    nlohmann::ordered_json identityData = {
        {"email", email}, {"email_verified", emailConfirmedAt.has_value()}, {"phone_verified", false}, {"sub", id}};
    nlohmann::ordered_json identity = {
        {"identity_id", id}, {"id", id}, {"user_id", id}, {"identity_data", identityData}, {"provider", "email"}};
    if (lastSignInAt) identity["last_sign_in_at"] = *lastSignInAt;
    identity["created_at"] = createdAt;
    identity["updated_at"] = updatedAt;
    identity["email"] = email;

    nlohmann::ordered_json user = {{"id", id}, {"aud", aud}, {"role", role}, {"email", email}};
    if (emailConfirmedAt) user["email_confirmed_at"] = *emailConfirmedAt;
    user["phone"] = "";
    if (emailConfirmedAt) user["confirmed_at"] = *emailConfirmedAt;
    if (lastSignInAt) user["last_sign_in_at"] = *lastSignInAt;
    user["app_metadata"] = appMetadata;
    user["user_metadata"] = userMetadata;
    user["identities"] = nlohmann::ordered_json::array({identity});
    user["created_at"] = createdAt;
    user["updated_at"] = updatedAt;
    user["is_anonymous"] = isAnonymous;
    return user;
}

namespace {

// The account as the auth API shows it, from a row source named `u`.
const char* const kAccountColumns = R"(
        u.id::text, coalesce(u.aud, ''), coalesce(u.role, ''), coalesce(u.email, ''),
        to_char(u.email_confirmed_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
        to_char(u.last_sign_in_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
        to_char(coalesce(u.created_at, now()) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
        to_char(coalesce(u.updated_at, now()) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
        u.raw_app_meta_data::text, u.raw_user_meta_data::text, u.is_anonymous,
        coalesce(u.banned_until > now(), false))";

// Positions must match kAccountColumns one for one; a column added in the middle shifts everything
// after it. recordSignIn appends one more column at the end, which is ignored here.
Account accountFromRow(const std::vector<PgParam>& row)
{
    Account account;
    account.id = row[0].value_or("");
    account.aud = row[1].value_or("");
    account.role = row[2].value_or("");
    account.email = row[3].value_or("");
    account.emailConfirmedAt = row[4];
    account.lastSignInAt = row[5];
    account.createdAt = row[6].value_or("");
    account.updatedAt = row[7].value_or("");
    account.appMetadata = parseObject(row[8]);
    account.userMetadata = parseObject(row[9]);
    // PostgreSQL sends booleans as the text "t" or "f"; SQL null compares unequal and so reads as
    // false.
    account.isAnonymous = row[10] == std::optional<std::string>("t");
    account.banned = row[11] == std::optional<std::string>("t");
    return account;
}

}  // namespace

// A malformed id, a failed query and a missing user all give nothing. The id is checked first
// because a failing ::uuid cast would be a database error, and inside a transaction it would abort
// the transaction.
std::optional<Account> findAccount(PgConnection& db, const std::string& userId)
{
    if (!isUuid(userId)) return std::nullopt;
    static const std::string sql = std::string("select") + kAccountColumns + " from auth.users u where u.id = $1::uuid";
    const PgResult result = db.exec(sql, {userId});
    if (!result.ok || result.rows.empty()) return std::nullopt;
    return accountFromRow(result.rows.front());
}

// Each step feeds on the rows the previous one returned: with an unknown user the update returns
// none, so no session, token or result row comes about and the function returns nothing. The final
// select names `durability` because PostgreSQL does not run an unreferenced select in a WITH
// clause. The setting is local to the transaction, so later work on this connection keeps its
// normal durability.
std::optional<SignIn> recordSignIn(PgConnection& db, const std::string& userId)
{
    // One round trip, and no wait for the disk: a session lost to a crash in the next moment
    // only means signing in again.
    static const std::string sql = std::string(R"(
        with durability as (select set_config('synchronous_commit', 'off', true)),
        u as (update auth.users set last_sign_in_at = now() where id = $1::uuid returning *),
        session as (
          insert into auth.sessions (id, user_id, created_at, updated_at, aal, refreshed_at)
          select $2::uuid, u.id, now(), now(), 'aal1', now() at time zone 'UTC' from u returning id, user_id),
        token as (
          insert into auth.refresh_tokens (token, user_id, revoked, created_at, updated_at, session_id)
          select $3, session.user_id::text, false, now(), now(), session.id from session returning 1)
        select)") + kAccountColumns + R"(, (select count(*) from token)
        from u, durability)";
    SignIn signIn;
    signIn.session.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    signIn.session.refreshToken = randomToken();
    // The hash goes to the database, while the token itself stays in `signIn` for the reply.
    const PgResult result =
        db.exec(sql, {userId, signIn.session.sessionId, refreshTokenHash(signIn.session.refreshToken)});
    if (!result.ok || result.rows.empty()) return std::nullopt;
    signIn.account = accountFromRow(result.rows.front());
    return signIn;
}

// Hashes the token's text, not its decoded bytes. There is no salt, because rows are found by
// comparing this value for equality.
std::string refreshTokenHash(const std::string& token)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().toStdString();
}

// An empty `parentHash` is stored as null and marks the first token of a session. The parent is
// not revoked here; refreshGrant does that afterwards, in the same transaction. `error` may be
// null and is written only on failure.
std::optional<std::string> issueRefreshToken(PgConnection& db, const std::string& userId, const std::string& sessionId,
                                             const std::string& parentHash, PgError* error)
{
    const std::string token = randomToken();
    const PgResult inserted =
        db.exec("insert into auth.refresh_tokens (token, user_id, revoked, created_at, updated_at, parent, session_id) "
                "values ($1, $2, false, now(), now(), nullif($3, ''), $4::uuid)",
                {refreshTokenHash(token), userId, parentHash, sessionId});
    if (!inserted.ok) {
        if (error) *error = inserted.error;
        return std::nullopt;
    }
    return token;
}

// The session row comes first because the token row refers to it. If the token insert fails, only
// the caller's rollback removes the session again.
std::optional<NewSession> startSession(PgConnection& db, const std::string& userId, PgError* error)
{
    const std::string sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const PgResult session =
        db.exec("insert into auth.sessions (id, user_id, created_at, updated_at, aal, refreshed_at) "
                "values ($1::uuid, $2::uuid, now(), now(), 'aal1', now() at time zone 'UTC')",
                {sessionId, userId});
    if (!session.ok) {
        if (error) *error = session.error;
        return std::nullopt;
    }
    auto token = issueRefreshToken(db, userId, sessionId, "", error);
    if (!token) return std::nullopt;
    return NewSession{sessionId, *token};
}

std::string sealSuccessor(const std::string& token, const std::string& successor)
{
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(successor), kTokenEncoding);
    // Padding or cutting to exactly 32 bytes keeps the XOR within bounds whatever length was
    // decoded. The result is 64 hex digits.
    return xorWithKeyOf(token, bytes.leftJustified(kTokenBytes, '\0', true)).toHex().toStdString();
}

// Only the length is checked. Opening with the wrong token gives a different, meaningless token
// and no error; the caller notices when its hash matches no row.
std::optional<std::string> openSuccessor(const std::string& token, const std::string& sealed)
{
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(sealed));
    if (bytes.size() != kTokenBytes) return std::nullopt;
    return xorWithKeyOf(token, bytes).toBase64(kTokenEncoding).toStdString();
}

// An id that is no UUID cannot belong to a user, so it is answered as NotFound without a query.
// Failed is kept for database errors, so a refused delete is not mistaken for a missing user.
DeleteOutcome deleteAccount(PgConnection& db, const std::string& userId)
{
    if (!isUuid(userId)) return DeleteOutcome::NotFound;
    const PgResult deleted = db.exec("delete from auth.users where id = $1::uuid", {userId});
    if (!deleted.ok) return DeleteOutcome::Failed;
    return deleted.affected > 0 ? DeleteOutcome::Deleted : DeleteOutcome::NotFound;
}

// Takes only the hyphenated form, in either letter case. PostgreSQL would also read braces or
// missing hyphens, but such ids are refused here.
bool isUuid(const std::string& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

std::optional<bool> sessionExists(PgConnection& db, const std::string& sessionId)
{
    // A session id that is empty or malformed names no session, so the answer is a definite false
    // and not the "could not tell" of a failed query.
    if (!isUuid(sessionId)) return false;
    const PgResult found = db.exec("select 1 from auth.sessions where id = $1::uuid", {sessionId});
    if (!found.ok) return std::nullopt;
    return !found.rows.empty();
}

}  // namespace teq::server
