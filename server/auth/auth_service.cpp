#include "auth/auth_service.h"

#include "auth/account_store.h"
#include "auth/auth_errors.h"
#include "auth/jwt.h"
#include "db/transaction.h"
#include "http/gateway.h"
#include "http/json_reply.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace teq::server {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kAccessTokenSeconds = 3600;
constexpr int kMinimumPasswordLength = 6;
constexpr int kMaximumPasswordLength = 72;
constexpr double kRefreshReuseSeconds = 10;

struct Call {
    const HttpRequestData& request;
    const AuthSettings& settings;
    PgConnection& db;
};

HttpReply databaseFailure(const Call& call)
{
    return authError(call.request, 500, "unexpected_failure", "Database error");
}

std::string queryValue(const HttpRequestData& request, const char* name)
{
    return QUrlQuery(QString::fromUtf8(request.rawQuery))
        .queryItemValue(QLatin1String(name), QUrl::FullyDecoded)
        .toStdString();
}

std::optional<std::string> stringField(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string lowerCase(const std::string& text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

bool isValidEmail(const std::string& email)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
    return email.size() <= 255 && pattern.match(QString::fromStdString(email)).hasMatch();
}

std::string accessToken(const Account& account, const std::string& sessionId, const AuthSettings& settings,
                        long long now)
{
    Json claims = {{"iss", settings.issuer},
                   {"sub", account.id},
                   {"aud", account.aud.empty() ? "authenticated" : account.aud},
                   {"exp", now + kAccessTokenSeconds},
                   {"iat", now},
                   {"email", account.email},
                   {"phone", ""},
                   {"app_metadata", account.appMetadata},
                   {"user_metadata", account.userMetadata},
                   {"role", account.role.empty() ? "authenticated" : account.role},
                   {"aal", "aal1"},
                   {"amr", Json::array({{{"method", "password"}, {"timestamp", now}}})},
                   {"session_id", sessionId},
                   {"is_anonymous", account.isAnonymous}};
    return signJwt(claims, settings.keys.jwtSecret);
}

HttpReply sessionReply(const Account& account, const std::string& sessionId, const std::string& refreshToken,
                       const AuthSettings& settings, bool withWeakPassword)
{
    const long long now = unixNow();
    Json body = {{"access_token", accessToken(account, sessionId, settings, now)},
                 {"token_type", "bearer"},
                 {"expires_in", kAccessTokenSeconds},
                 {"expires_at", now + kAccessTokenSeconds},
                 {"refresh_token", refreshToken},
                 {"user", account.toJson()}};
    if (withWeakPassword) body["weak_password"] = nullptr;
    HttpReply reply = jsonReply(200, body);
    reply.headers.emplace_back("sb-auth-user-id", QByteArray::fromStdString(account.id));
    reply.headers.emplace_back("sb-auth-session-id", QByteArray::fromStdString(sessionId));
    return reply;
}

// ---- sign-up -------------------------------------------------------------------------------

std::optional<HttpReply> checkPassword(const Call& call, const std::optional<std::string>& password)
{
    if (!password || password->empty())
        return authError(call.request, 400, "validation_failed", "Signup requires a valid password");
    if (password->size() > kMaximumPasswordLength)
        return authError(call.request, 400, "validation_failed", "Password cannot be longer than 72 characters");
    if (QString::fromStdString(*password).size() < kMinimumPasswordLength)
        return authError(call.request, 422, "weak_password", "Password should be at least 6 characters.",
                         {{"weak_password", {{"reasons", Json::array({"length"})}}}});
    return std::nullopt;
}

HttpReply signUp(const Call& call)
{
    const Json body = parseJsonBody(call.request.body);
    if (!body.is_object())
        return authError(call.request, 400, "bad_json", "Could not parse request body as JSON");
    const auto password = stringField(body, "password");
    if (auto refusal = checkPassword(call, password)) return *refusal;
    const auto rawEmail = stringField(body, "email");
    if (!rawEmail || rawEmail->empty())
        return authError(call.request, 400, "validation_failed", "To signup, please provide your email");
    const std::string email = lowerCase(*rawEmail);
    if (!isValidEmail(email))
        return authError(call.request, 400, "validation_failed", "Unable to validate email address: invalid format");
    Json data = body.value("data", Json());
    if (data.is_null()) data = Json::object();
    if (!data.is_object()) return authError(call.request, 400, "bad_json", "Could not parse request body as JSON");

    const std::string userId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Json userMetadata = data;
    userMetadata["email"] = email;
    userMetadata["email_verified"] = true;
    userMetadata["phone_verified"] = false;
    userMetadata["sub"] = userId;
    const Json appMetadata = {{"provider", "email"}, {"providers", Json::array({"email"})}};

    Transaction transaction(call.db);
    if (!transaction.isOpen()) return databaseFailure(call);
    const PgResult existing = call.db.exec("select 1 from auth.users where email = $1", {email});
    if (!existing.ok) return databaseFailure(call);
    if (!existing.rows.empty())
        return authError(call.request, 422, "user_already_exists", "User already registered");
    const PgResult inserted = call.db.exec(
        "insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at, "
        "  confirmation_sent_at, last_sign_in_at, raw_app_meta_data, raw_user_meta_data, created_at, updated_at, "
        "  is_sso_user, is_anonymous) "
        "values ('00000000-0000-0000-0000-000000000000', $1::uuid, 'authenticated', 'authenticated', $2, "
        "  extensions.crypt($3, extensions.gen_salt('bf', 10)), now(), now(), now(), $4::jsonb, $5::jsonb, "
        "  now(), now(), false, false)",
        {userId, email, *password, dumpJson(appMetadata), dumpJson(userMetadata)});
    if (!inserted.ok) {
        if (inserted.error.sqlstate == "23505")
            return authError(call.request, 422, "user_already_exists", "User already registered");
        // A trigger refusing the account (e.g. an address that is not approved) lands here, as
        // on the hosted service.
        return authError(call.request, 500, "unexpected_failure", "Database error saving new user");
    }
    PgError error;
    const auto session = startSession(call.db, userId, &error);
    if (!session) return databaseFailure(call);
    if (!transaction.commit().ok)
        return authError(call.request, 500, "unexpected_failure", "Database error saving new user");
    const auto account = findAccount(call.db, userId);
    if (!account) return databaseFailure(call);
    return sessionReply(*account, session->sessionId, session->refreshToken, call.settings, false);
}

// ---- token grants --------------------------------------------------------------------------

HttpReply invalidCredentials(const Call& call)
{
    return authError(call.request, 400, "invalid_credentials", "Invalid login credentials");
}

HttpReply passwordGrant(const Call& call, const Json& body)
{
    const auto email = stringField(body, "email");
    const auto password = stringField(body, "password");
    if (!email || email->empty())
        return authError(call.request, 400, "validation_failed", "A valid email or phone number is required");
    if (!password) return invalidCredentials(call);
    const PgResult found = call.db.exec(
        "select id::text, "
        "  coalesce(encrypted_password <> '' and encrypted_password = extensions.crypt($2, encrypted_password), false), "
        "  email_confirmed_at is not null, coalesce(banned_until > now(), false) "
        "from auth.users where email = $1 and deleted_at is null",
        {lowerCase(*email), *password});
    if (!found.ok) return databaseFailure(call);
    if (found.rows.empty() || found.rows[0][1] != std::optional<std::string>("t")) return invalidCredentials(call);
    const std::string userId = *found.rows[0][0];
    if (found.rows[0][2] != std::optional<std::string>("t"))
        return authError(call.request, 400, "email_not_confirmed", "Email not confirmed");
    if (found.rows[0][3] == std::optional<std::string>("t"))
        return authError(call.request, 400, "user_banned", "User is banned");

    Transaction transaction(call.db);
    if (!transaction.isOpen()) return databaseFailure(call);
    if (!call.db.exec("update auth.users set last_sign_in_at = now() where id = $1::uuid", {userId}).ok)
        return databaseFailure(call);
    PgError error;
    const auto session = startSession(call.db, userId, &error);
    if (!session || !transaction.commit().ok) return databaseFailure(call);
    const auto account = findAccount(call.db, userId);
    if (!account) return invalidCredentials(call);
    return sessionReply(*account, session->sessionId, session->refreshToken, call.settings, true);
}

HttpReply refreshGrant(const Call& call, const Json& body)
{
    const auto token = stringField(body, "refresh_token");
    if (!token || token->empty()) return oauthError("invalid_request", "refresh_token required");
    if (token->size() < 12) return authError(call.request, 400, "validation_failed", "Refresh token is not valid");

    Transaction transaction(call.db);
    if (!transaction.isOpen()) return databaseFailure(call);
    const std::string hash = refreshTokenHash(*token);
    const PgResult found = call.db.exec(
        "select rt.revoked, extract(epoch from now() - rt.updated_at), rt.session_id::text, s.user_id::text "
        "from auth.refresh_tokens rt left join auth.sessions s on s.id = rt.session_id "
        "where rt.token = $1 for update of rt",
        {hash});
    if (!found.ok) return databaseFailure(call);
    if (found.rows.empty())
        return authError(call.request, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    const auto& row = found.rows.front();
    if (!row[2] || !row[3]) return authError(call.request, 400, "session_not_found", "Session not found");
    const std::string sessionId = *row[2];
    const std::string userId = *row[3];
    const bool revoked = row[0] == std::optional<std::string>("t");
    if (revoked) {
        // Two refreshes racing each other both succeed; a token replayed later means it leaked,
        // so the whole session ends (its refresh tokens with it).
        if (std::stod(row[1].value_or("0")) > kRefreshReuseSeconds) {
            call.db.exec("delete from auth.sessions where id = $1::uuid", {sessionId});
            transaction.commit();
            return authError(call.request, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        }
    } else if (!call.db.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where token = $1",
                             {hash}).ok) {
        return databaseFailure(call);
    }
    PgError error;
    const auto newToken = issueRefreshToken(call.db, userId, sessionId, hash, &error);
    if (!newToken) return databaseFailure(call);
    call.db.exec("update auth.sessions set refreshed_at = now() at time zone 'UTC', updated_at = now() "
                 "where id = $1::uuid", {sessionId});
    if (!transaction.commit().ok) return databaseFailure(call);
    const auto account = findAccount(call.db, userId);
    if (!account) return authError(call.request, 400, "refresh_token_not_found",
                                   "Invalid Refresh Token: Refresh Token Not Found");
    if (account->banned) return authError(call.request, 400, "user_banned", "User is banned");
    return sessionReply(*account, sessionId, *newToken, call.settings, false);
}

HttpReply token(const Call& call)
{
    const Json body = parseJsonBody(call.request.body);
    if (!body.is_object()) return authError(call.request, 400, "bad_json", "Could not parse request body as JSON");
    const std::string grantType = queryValue(call.request, "grant_type");
    if (grantType == "password") return passwordGrant(call, body);
    if (grantType == "refresh_token") return refreshGrant(call, body);
    return authError(call.request, 400, "invalid_credentials", "unsupported_grant_type");
}

// ---- calls made with an access token -------------------------------------------------------

struct Caller {
    std::string userId;
    std::string sessionId;
    std::string role;
};

// The signed-in caller, or GoTrue's refusal (401 without a token, 403 for a bad one).
std::variant<Caller, HttpReply> requireCaller(const Call& call)
{
    const BearerToken bearer = readBearer(call.request, call.settings.keys);
    if (bearer.state == BearerToken::State::Absent)
        return authError(call.request, 401, "no_authorization", "This endpoint requires a valid Bearer token");
    if (bearer.state == BearerToken::State::Invalid) {
        const std::string reason = bearer.check.status == JwtStatus::Expired ? "token has invalid claims: token is expired"
                                                                               : "unable to parse or verify signature, " +
                                                                                     bearer.check.reason;
        return authError(call.request, 403, "bad_jwt", "invalid JWT: " + reason);
    }
    const Json& claims = bearer.check.claims;
    Caller caller;
    if (claims.contains("sub") && claims["sub"].is_string()) caller.userId = claims["sub"].get<std::string>();
    if (claims.contains("session_id") && claims["session_id"].is_string())
        caller.sessionId = claims["session_id"].get<std::string>();
    if (claims.contains("role") && claims["role"].is_string()) caller.role = claims["role"].get<std::string>();
    return caller;
}

std::variant<Caller, HttpReply> requireUser(const Call& call)
{
    auto caller = requireCaller(call);
    if (std::holds_alternative<HttpReply>(caller)) return caller;
    if (std::get<Caller>(caller).userId.empty())
        return authError(call.request, 403, "bad_jwt", "invalid claim: missing sub claim");
    return caller;
}

bool sessionExists(const Call& call, const std::string& sessionId)
{
    if (!isUuid(sessionId)) return false;
    const PgResult found = call.db.exec("select 1 from auth.sessions where id = $1::uuid", {sessionId});
    return found.ok && !found.rows.empty();
}

HttpReply currentUser(const Call& call)
{
    auto caller = requireUser(call);
    if (auto* refusal = std::get_if<HttpReply>(&caller)) return *refusal;
    const Caller& user = std::get<Caller>(caller);
    const auto account = findAccount(call.db, user.userId);
    if (!account) return authError(call.request, 403, "user_not_found", "User from sub claim in JWT does not exist");
    if (!user.sessionId.empty() && !sessionExists(call, user.sessionId))
        return authError(call.request, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return jsonReply(200, account->toJson());
}

HttpReply logout(const Call& call)
{
    auto caller = requireUser(call);
    if (auto* refusal = std::get_if<HttpReply>(&caller)) return *refusal;
    const Caller& user = std::get<Caller>(caller);
    std::string scope = queryValue(call.request, "scope");
    if (scope.empty()) scope = "global";
    PgResult result;
    if (scope == "global") {
        result = call.db.exec("delete from auth.sessions where user_id = $1::uuid", {user.userId});
    } else if (scope == "local") {
        if (!isUuid(user.sessionId)) return emptyReply(204);
        result = call.db.exec("delete from auth.sessions where id = $1::uuid", {user.sessionId});
    } else if (scope == "others") {
        result = call.db.exec("delete from auth.sessions where user_id = $1::uuid and id::text <> $2",
                              {user.userId, user.sessionId});
    } else {
        return authError(call.request, 400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
    }
    if (!result.ok) return databaseFailure(call);
    return emptyReply(204);
}

HttpReply adminDeleteUser(const Call& call, const std::string& userId)
{
    auto caller = requireCaller(call);
    if (auto* refusal = std::get_if<HttpReply>(&caller)) return *refusal;
    if (std::get<Caller>(caller).role != "service_role")
        return authError(call.request, 403, "not_admin", "User not allowed");
    if (!isUuid(userId)) return authError(call.request, 400, "validation_failed", "user_id must be an UUID");
    switch (deleteAccount(call.db, userId)) {
    case DeleteOutcome::Deleted: return jsonReply(200, Json::object());
    case DeleteOutcome::NotFound: return authError(call.request, 404, "user_not_found", "User not found");
    case DeleteOutcome::Failed: break;
    }
    return authError(call.request, 500, "unexpected_failure", "Database error deleting user");
}

HttpReply settings()
{
    return jsonReply(200, {{"external", {{"email", true}, {"phone", false}, {"anonymous_users", false}}},
                           {"disable_signup", false},
                           {"mailer_autoconfirm", true},
                           {"phone_autoconfirm", false},
                           {"sms_provider", ""},
                           {"saml_enabled", false}});
}

HttpReply route(const Call& call)
{
    const QString& path = call.request.resource;
    const QByteArray& method = call.request.method;
    if (path == QLatin1String("signup") && method == "POST") return signUp(call);
    if (path == QLatin1String("token") && method == "POST") return token(call);
    if (path == QLatin1String("logout") && method == "POST") return logout(call);
    if (path == QLatin1String("user") && method == "GET") return currentUser(call);
    if (path == QLatin1String("settings") && method == "GET") return settings();
    if (path == QLatin1String("health") && method == "GET")
        return jsonReply(200, {{"version", TEQ_VERSION}, {"name", "GoTrue"}, {"description", "teq-server auth"}});
    if (path.startsWith(QLatin1String("admin/users/")) && method == "DELETE")
        return adminDeleteUser(call, path.mid(12).toStdString());
    return authError(call.request, 404, "not_found", "Not Found");
}

}  // namespace

HttpReply handleAuthRequest(PgConnection& db, const HttpRequestData& request, const AuthSettings& settings)
{
    try {
        return route(Call{request, settings, db});
    } catch (const std::exception&) {
        return authError(request, 500, "unexpected_failure", "Unexpected failure");
    }
}

}  // namespace teq::server
