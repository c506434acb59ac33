/*
 * Answers the auth API: sign-up, password and refresh grants, the current user, logout and account
 * deletion. handleAuthRequest bundles request, settings and connection into a Call, route picks
 * the handler, and each handler returns a finished reply, refusals included. Sign-up and refresh
 * run in a transaction that is committed before the reply is built, while a password sign-in
 * relies on one atomic statement. The counters of recent attempts are shared through the settings
 * and outlive a request. After the handler returns, a lost connection overrides its reply with
 * 503.
 */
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
#include <algorithm>

namespace teq::server {

namespace {

using Json = nlohmann::ordered_json;

// Feeds the token's exp claim as well as expires_in and expires_at in the reply, which must agree.
constexpr int kAccessTokenSeconds = 3600;
constexpr int kMinimumPasswordLength = 6;
// bcrypt takes no more than 72 bytes of input, so a longer password would be cut silently.
constexpr int kMaximumPasswordLength = 72;
// How many replaced refresh tokens a replay may walk through to reach the session's current one.
constexpr int kMaxRefreshChain = 16;

// Holds references only, so a Call must not outlive the request it was made for.
struct Call {
    const HttpRequestData& request;
    const AuthSettings& settings;
    PgConnection& db;
};

// The 500 for a database error on a live connection. If the connection itself is gone,
// handleAuthRequest replaces this reply with the 503.
HttpReply databaseFailure(const Call& call)
{
    return authError(call.request, 500, "unexpected_failure", "Database error");
}

HttpReply badJson(const Call& call)
{
    return authError(call.request, 400, "bad_json", "Could not parse request body as JSON");
}

HttpReply rateLimited(const Call& call)
{
    return authError(call.request, 429, "over_request_rate_limit", "Request rate limit reached");
}

// libpq ends a text value at its first NUL, so such input would be stored cut short.
HttpReply nulRefused(const Call& call)
{
    return authError(call.request, 400, "validation_failed", "Input must not contain NUL characters");
}

bool holdsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

bool holdsNul(const Json& value)
{
    if (value.is_string()) return holdsNul(value.get_ref<const std::string&>());
    if (value.is_array())
        return std::any_of(value.begin(), value.end(), [](const Json& item) { return holdsNul(item); });
    if (!value.is_object()) return false;
    for (const auto& [key, item] : value.items())
        if (holdsNul(key) || holdsNul(item)) return true;
    return false;
}

// The body as a JSON object; nothing when it is not one or nests deeper than the parser may go.
std::optional<Json> readBody(const Call& call)
{
    const QByteArray& body = call.request.body;
    // Has to come before parsing: the check looks at the raw bytes, so a body nested too deeply
    // never reaches the parser.
    if (exceedsJsonNesting(std::string_view(body.constData(), static_cast<size_t>(body.size())))) return std::nullopt;
    Json parsed = parseJsonBody(body);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// A missing parameter and an empty one both give an empty string; logout relies on that to fall
// back to its default scope.
std::string queryValue(const HttpRequestData& request, const char* name)
{
    return QUrlQuery(QString::fromUtf8(request.rawQuery))
        .queryItemValue(QLatin1String(name), QUrl::FullyDecoded)
        .toStdString();
}

// A value of another type counts as absent, so {"password": 123} is treated like a body without a
// password.
std::optional<std::string> stringField(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Sign-up stores the address in this form and the password grant looks it up in the same form. The
// SQL comparison is case-sensitive, so both must keep using this function.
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

// `now` is passed in so that the claims and the reply around them share one clock reading. The
// session_id claim ties the token to its session row, which lets currentUser refuse it after a
// logout even though its signature still verifies.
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
    // Read once: with now = 1000 both the token's exp and expires_at are 4600.
    const long long now = unixNow();
    Json body = {{"access_token", accessToken(account, sessionId, settings, now)},
                 {"token_type", "bearer"},
                 {"expires_in", kAccessTokenSeconds},
                 {"expires_at", now + kAccessTokenSeconds},
                 {"refresh_token", refreshToken},
                 {"user", account.toJson()}};
    // The key is present with a null value only for the password grant; the other callers leave it
    // out altogether.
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
    // The upper bound counts UTF-8 bytes, as bcrypt does, while the lower bound below counts
    // UTF-16 units. 25 characters of three bytes each make 75 bytes and are refused here.
    if (password->size() > kMaximumPasswordLength)
        return authError(call.request, 400, "validation_failed", "Password cannot be longer than 72 characters");
    if (QString::fromStdString(*password).size() < kMinimumPasswordLength)
        return authError(call.request, 422, "weak_password", "Password should be at least 6 characters.",
                         {{"weak_password", {{"reasons", Json::array({"length"})}}}});
    return std::nullopt;
}

// Everything that can be judged from the body alone is checked first, so a malformed request
// neither uses up the address's sign-up allowance nor reaches the database. User, session and
// first refresh token are then written in one transaction, and the reply is built only after the
// commit.
HttpReply signUp(const Call& call)
{
    auto body = readBody(call);
    if (!body) return badJson(call);
    if (holdsNul(*body)) return nulRefused(call);
    const auto password = stringField(*body, "password");
    if (auto refusal = checkPassword(call, password)) return *refusal;
    const auto rawEmail = stringField(*body, "email");
    if (!rawEmail || rawEmail->empty())
        return authError(call.request, 400, "validation_failed", "To signup, please provide your email");
    const std::string email = lowerCase(*rawEmail);
    if (!isValidEmail(email))
        return authError(call.request, 400, "validation_failed", "Unable to validate email address: invalid format");
    // A missing or null "data" becomes an empty object, and any other non-object is refused. The
    // keys written below need an object.
    Json userMetadata = body->contains("data") ? std::move((*body)["data"]) : Json::object();
    if (userMetadata.is_null()) userMetadata = Json::object();
    if (!userMetadata.is_object()) return badJson(call);

    const std::string address = call.request.clientAddress.toStdString();
    RateLimiter& signUps = call.settings.guards->signUpsPerAddress;
    if (signUps.isExhausted(address)) return rateLimited(call);
    // Counted before the insert, so attempts the database refuses, such as a taken address, use up
    // the allowance too.
    signUps.record(address);

    const std::string userId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Written after the client's own data is taken over, so a "sub" or "email_verified" sent in
    // "data" is overwritten.
    userMetadata["email"] = email;
    userMetadata["email_verified"] = true;
    userMetadata["phone_verified"] = false;
    userMetadata["sub"] = userId;
    const Json appMetadata = {{"provider", "email"}, {"providers", Json::array({"email"})}};

    // No look-up ahead of the insert: the approval check (a trigger) answers first, so an address
    // that may not sign up never learns whether it has an account, and a taken address costs the
    // same hash as a new one.
    Transaction transaction(call.db);
    if (!transaction.isOpen()) return databaseFailure(call);
    const PgResult inserted = call.db.exec(
        "insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at, "
        "  confirmation_sent_at, last_sign_in_at, raw_app_meta_data, raw_user_meta_data, created_at, updated_at, "
        "  is_sso_user, is_anonymous) "
        "values ('00000000-0000-0000-0000-000000000000', $1::uuid, 'authenticated', 'authenticated', $2, "
        "  extensions.crypt($3, extensions.gen_salt('bf', $6::int)), now(), now(), now(), $4::jsonb, $5::jsonb, "
        "  now(), now(), false, false)",
        {userId, email, *password, dumpJson(appMetadata), dumpJson(userMetadata), std::to_string(kBcryptCost)});
    if (!inserted.ok) {
        // 23505 is PostgreSQL's unique_violation: the address is already taken. Of two sign-ups
        // racing for the same address, the later one ends here as well.
        if (inserted.error.sqlstate == "23505")
            return authError(call.request, 422, "user_already_exists", "User already registered");
        // A trigger refusing the account (e.g. an address that is not approved) lands here, as
        // on the hosted service.
        return authError(call.request, 500, "unexpected_failure", "Database error saving new user");
    }
    PgError error;
    const auto session = startSession(call.db, userId, &error);
    if (!session) return databaseFailure(call);
    // The tokens are handed out only after the commit, so a client never holds a session that was
    // rolled back.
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

// A bcrypt setting of the stored cost: an unknown address is hashed against it, so it takes as
// long to refuse as a wrong password does.
std::string dummyPasswordSetting()
{
    // The cost must have two digits: a cost of 8 gives "$2a$08$". The text after it is the
    // 22-character salt bcrypt expects.
    const std::string cost = (kBcryptCost < 10 ? "0" : "") + std::to_string(kBcryptCost);
    return "$2a$" + cost + "$teqDummySaltForUnknown";
}

// Checks the attempt counters, then the password inside the database, then the state of the
// account, and only then starts a session. The order matters for what a caller learns: until the
// password is right, the reply is the same for an unknown address and a wrong password.
HttpReply passwordGrant(const Call& call, const Json& body)
{
    const auto email = stringField(body, "email");
    const auto password = stringField(body, "password");
    if (!email || email->empty())
        return authError(call.request, 400, "validation_failed", "A valid email or phone number is required");
    if (!password) return invalidCredentials(call);
    const std::string account = lowerCase(*email);
    const std::string address = call.request.clientAddress.toStdString();
    AuthGuards& guards = *call.settings.guards;
    // Failures count against the account only from the address they came from: anyone may
    // guess at any address, and must not lock its owner out everywhere else.
    const std::string accountFromAddress = account + '\n' + address;
    // Checked before the query, so a blocked caller does not cost a bcrypt run. Either counter
    // alone is enough to refuse.
    if (guards.failedSignInsPerAccount.isExhausted(accountFromAddress)
        || guards.failedSignInsPerAddress.isExhausted(address))
        return rateLimited(call);

    static const std::string dummySetting = dummyPasswordSetting();
    // The left join from a one-row select returns one row even for an unknown address, with a null
    // id, and crypt still runs, against the dummy setting. The pattern '$2_$%' matches bcrypt
    // hashes such as $2a$ and $2b$; a stored value of another kind is also hashed with the dummy
    // setting and cannot match.
    const PgResult found =
        call.db.exec("with u as (select * from auth.users where email = $1 and deleted_at is null) "
                     "select u.id::text, "
                     "  coalesce(u.encrypted_password <> '' and u.encrypted_password = extensions.crypt($2, "
                     "    case when u.encrypted_password like '$2_$%' then u.encrypted_password else $3 end), false), "
                     "  u.email_confirmed_at is not null, coalesce(u.banned_until > now(), false) "
                     "from (select 1) one left join u on true",
                     {account, *password, dummySetting});
    // The query yields a row whether or not the user exists, so an empty result counts as a
    // database failure and not as an unknown address.
    if (!found.ok || found.rows.empty()) return databaseFailure(call);
    const auto& row = found.rows.front();
    // A null id is an unknown address and a value other than "t" a wrong password. Both count as
    // failures on both counters.
    if (!row[0] || row[1] != std::optional<std::string>("t")) {
        guards.failedSignInsPerAccount.record(accountFromAddress);
        guards.failedSignInsPerAddress.record(address);
        return invalidCredentials(call);
    }
    const std::string userId = *row[0];
    // Reached only with the right password, so a wrong guess does not reveal that an account is
    // unconfirmed or banned. These refusals are not counted as failed sign-ins.
    if (row[2] != std::optional<std::string>("t"))
        return authError(call.request, 400, "email_not_confirmed", "Email not confirmed");
    if (row[3] == std::optional<std::string>("t")) return authError(call.request, 400, "user_banned", "User is banned");

    const auto signedIn = recordSignIn(call.db, userId);
    if (!signedIn) return databaseFailure(call);
    return sessionReply(signedIn->account, signedIn->session.sessionId, signedIn->session.refreshToken, call.settings,
                        true);
}

HttpReply refreshTokenUsed(const Call& call)
{
    return authError(call.request, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
}

// Follows the tokens that replaced `token` to the one the session holds now, opening each
// successor with the token before it; nothing when the chain is broken.
std::optional<std::string> currentTokenOf(const Call& call, std::string token, PgParam sealedSuccessor)
{
    // Say A was replaced by B and B by C, and a client replays A. A opens the seal on its row and
    // gives B; B is revoked, so it opens its own seal and gives C; C is not revoked and is
    // returned. The walk ends with nothing after kMaxRefreshChain steps or at a revoked token
    // without a successor.
    for (int step = 0; step < kMaxRefreshChain && sealedSuccessor; ++step) {
        const auto successor = openSuccessor(token, *sealedSuccessor);
        if (!successor) return std::nullopt;
        const PgResult next = call.db.exec("select revoked, successor from auth.refresh_tokens where token = $1",
                                           {refreshTokenHash(*successor)});
        // No row also covers a seal opened with the wrong token, since the resulting text hashes
        // to nothing stored.
        if (!next.ok || next.rows.empty()) return std::nullopt;
        if (next.rows[0][0] != std::optional<std::string>("t")) return successor;
        token = *successor;
        sealedSuccessor = next.rows[0][1];
    }
    return std::nullopt;
}

// A live token is replaced by a new one, while one already replaced either leads to the session's
// current token or, when replayed too late, ends the session. All of it runs in one transaction
// that holds a lock on the token's row.
HttpReply refreshGrant(const Call& call, const Json& body)
{
    const auto token = stringField(body, "refresh_token");
    if (!token || token->empty()) return oauthError("invalid_request", "refresh_token required");
    if (holdsNul(*token)) return nulRefused(call);
    if (token->size() < 12) return authError(call.request, 400, "validation_failed", "Refresh token is not valid");

    Transaction transaction(call.db);
    if (!transaction.isOpen()) return databaseFailure(call);
    const std::string hash = refreshTokenHash(*token);
    // The row lock puts two refreshes with the same token in sequence: the second waits, then sees
    // revoked = true and takes the replay branch instead of issuing a second successor. The lock
    // names rt alone because PostgreSQL cannot lock the optional side of an outer join.
    const PgResult found = call.db.exec(
        "select rt.revoked, extract(epoch from now() - rt.updated_at), rt.session_id::text, s.user_id::text, "
        "  rt.successor "
        "from auth.refresh_tokens rt left join auth.sessions s on s.id = rt.session_id "
        "where rt.token = $1 for update of rt",
        {hash});
    if (!found.ok) return databaseFailure(call);
    if (found.rows.empty())
        return authError(call.request, 400, "refresh_token_not_found",
                         "Invalid Refresh Token: Refresh Token Not Found");
    const auto& row = found.rows.front();
    // The left join leaves the user id null when the session row is gone, which is told apart here
    // from an unknown token.
    if (!row[2] || !row[3]) return authError(call.request, 400, "session_not_found", "Session not found");
    const std::string sessionId = *row[2];
    const std::string userId = *row[3];
    std::string currentToken;
    if (row[0] == std::optional<std::string>("t")) {
        // Two refreshes racing each other both get the session's current token; a token
        // replayed later means it leaked, so the whole session ends (its refresh tokens with it).
        if (std::stod(row[1].value_or("0")) > static_cast<double>(call.settings.refreshReuse.count())) {
            call.db.exec("delete from auth.sessions where id = $1::uuid", {sessionId});
            // The deletion has to be committed although the request is refused; returning without
            // the commit would leave the session alive.
            transaction.commit();
            return refreshTokenUsed(call);
        }
        const auto current = currentTokenOf(call, *token, row[4]);
        // A chain that cannot be followed refuses this request but leaves the session in place.
        if (!current) return refreshTokenUsed(call);
        currentToken = *current;
    } else {
        PgError error;
        // The new token has to exist first, because the old row is then updated with its sealed
        // form. Revoking the old token and storing the successor in one update means a replay
        // finds both or neither.
        const auto newToken = issueRefreshToken(call.db, userId, sessionId, hash, &error);
        if (!newToken) return databaseFailure(call);
        if (!call.db
                 .exec("update auth.refresh_tokens set revoked = true, updated_at = now(), successor = $2 "
                       "where token = $1",
                       {hash, sealSuccessor(*token, *newToken)})
                 .ok)
            return databaseFailure(call);
        currentToken = *newToken;
    }
    call.db.exec("update auth.sessions set refreshed_at = now() at time zone 'UTC', updated_at = now() "
                 "where id = $1::uuid",
                 {sessionId});
    // The new token reaches the client only once the commit has succeeded; otherwise the old token
    // would still be the valid one.
    if (!transaction.commit().ok) return databaseFailure(call);
    const auto account = findAccount(call.db, userId);
    if (!account)
        return authError(call.request, 400, "refresh_token_not_found",
                         "Invalid Refresh Token: Refresh Token Not Found");
    if (account->banned) return authError(call.request, 400, "user_banned", "User is banned");
    return sessionReply(*account, sessionId, currentToken, call.settings, false);
}

// The body is parsed before the grant type is looked at, so bad JSON is reported even for an
// unknown grant.
HttpReply token(const Call& call)
{
    const auto body = readBody(call);
    if (!body) return badJson(call);
    const std::string grantType = queryValue(call.request, "grant_type");
    if (grantType == "password") {
        // The whole body is checked here, whereas refreshGrant checks the one field it uses.
        if (holdsNul(*body)) return nulRefused(call);
        return passwordGrant(call, *body);
    }
    if (grantType == "refresh_token") return refreshGrant(call, *body);
    return authError(call.request, 400, "invalid_credentials", "unsupported_grant_type");
}

// ---- calls made with an access token -------------------------------------------------------

struct Caller {
    // Each field stays empty when its claim is missing or not a string.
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
        // Expiry has a message of its own; any other cause is reported with the reason the token
        // check gave.
        const std::string reason = bearer.check.status == JwtStatus::Expired
                                       ? "token has invalid claims: token is expired"
                                       : "unable to parse or verify signature, " + bearer.check.reason;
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

// A token may name a role and no user. Such a token passes requireCaller but stops here, since the
// calls behind this check act on the caller's own account.
std::variant<Caller, HttpReply> requireUser(const Call& call)
{
    auto caller = requireCaller(call);
    if (std::holds_alternative<HttpReply>(caller)) return caller;
    if (std::get<Caller>(caller).userId.empty())
        return authError(call.request, 403, "bad_jwt", "invalid claim: missing sub claim");
    return caller;
}

HttpReply currentUser(const Call& call)
{
    auto caller = requireUser(call);
    if (auto* refusal = std::get_if<HttpReply>(&caller)) return *refusal;
    const Caller& user = std::get<Caller>(caller);
    const auto account = findAccount(call.db, user.userId);
    if (!account) return authError(call.request, 403, "user_not_found", "User from sub claim in JWT does not exist");
    // A token without a session_id claim skips the check. Comparing with true treats "could not
    // tell" like a missing session, and when the cause is a lost connection, handleAuthRequest
    // turns the refusal into a 503.
    if (!user.sessionId.empty() && sessionExists(call.db, user.sessionId) != true)
        return authError(call.request, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return jsonReply(200, account->toJson());
}

// Ends sessions by deleting their rows: all of the user's for "global", the default, the token's
// own for "local", and all but that one for "others".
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
        // Without a usable session id there is nothing to end, and this counts as success.
        if (!isUuid(user.sessionId)) return emptyReply(204);
        result = call.db.exec("delete from auth.sessions where id = $1::uuid", {user.sessionId});
    } else if (scope == "others") {
        // The id is compared as text, so an empty session id does not fail a cast; it matches no
        // row, and all of the user's sessions are deleted.
        result = call.db.exec("delete from auth.sessions where user_id = $1::uuid and id::text <> $2",
                              {user.userId, user.sessionId});
    } else {
        return authError(call.request, 400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
    }
    if (!result.ok) return databaseFailure(call);
    return emptyReply(204);
}

// Uses requireCaller because a service_role token need not name a user. The role is checked before
// the id, so other callers get 403 whatever id they send.
HttpReply adminDeleteUser(const Call& call, const std::string& userId)
{
    auto caller = requireCaller(call);
    if (auto* refusal = std::get_if<HttpReply>(&caller)) return *refusal;
    if (std::get<Caller>(caller).role != "service_role")
        return authError(call.request, 403, "not_admin", "User not allowed");
    if (!isUuid(userId)) return authError(call.request, 400, "validation_failed", "user_id must be an UUID");
    switch (deleteAccount(call.db, userId)) {
    case DeleteOutcome::Deleted:
        return jsonReply(200, Json::object());
    case DeleteOutcome::NotFound:
        return authError(call.request, 404, "user_not_found", "User not found");
    case DeleteOutcome::Failed:
        // Leaves the switch for the 500 below. Without a default label, a compiler can warn when a
        // new outcome is not handled.
        break;
    }
    return authError(call.request, 500, "unexpected_failure", "Database error deleting user");
}

// Fixed answers that must match what the handlers do: mailer_autoconfirm is true because signUp
// stores new accounts as already confirmed.
HttpReply settings()
{
    return jsonReply(200, {{"external", {{"email", true}, {"phone", false}, {"anonymous_users", false}}},
                           {"disable_signup", false},
                           {"mailer_autoconfirm", true},
                           {"phone_autoconfirm", false},
                           {"sms_provider", ""},
                           {"saml_enabled", false}});
}

// Path and method must both match, so a known path with another method falls through to the same
// 404 as an unknown path.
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
    // 12 is the length of "admin/users/"; the rest of the path goes on unchecked, and
    // adminDeleteUser validates it as a UUID.
    if (path.startsWith(QLatin1String("admin/users/")) && method == "DELETE")
        return adminDeleteUser(call, path.mid(12).toStdString());
    return authError(call.request, 404, "not_found", "Not Found");
}

}  // namespace

// The guards sit behind a shared pointer, so copies of the settings count attempts together.
// Calling this again starts with fresh counters.
AuthSettings makeAuthSettings(ServerKeys keys, const AuthLimits& limits)
{
    AuthSettings settings;
    settings.keys = std::move(keys);
    settings.refreshReuse = limits.refreshReuse;
    settings.guards = std::make_shared<AuthGuards>(limits);
    return settings;
}

namespace {

// settings and health answer from constants, so their replies stand even when the database is
// down.
bool needsDatabase(const HttpRequestData& request)
{
    return request.resource != QLatin1String("settings") && request.resource != QLatin1String("health");
}

}  // namespace

// The connection is checked after the handler because it may drop while the handler runs. An
// unknown path gets the 503 as well in that case, since only settings and health are exempt.
HttpReply handleAuthRequest(PgConnection& db, const HttpRequestData& request, const AuthSettings& settings)
{
    HttpReply reply;
    try {
        reply = route(Call{request, settings, db});
    } catch (const std::exception&) {
        // Turns anything thrown by a handler, such as a failed number conversion, into a normal
        // error reply, so standard exceptions do not reach the caller.
        reply = authError(request, 500, "unexpected_failure", "Unexpected failure");
    }
    // With the connection gone, whatever the call concluded (no such user, a failed insert) was
    // the outage speaking.
    if (!db.isOpen() && needsDatabase(request)) return databaseUnavailable(request);
    return reply;
}

}  // namespace teq::server
