/*
 * Decides from a request's headers and query alone whether it may go on and as which role, holding
 * no state and asking no database. An optional reply is the common result: empty means carry on,
 * filled means send this and stop. The API key and the bearer token are judged apart, and the
 * token wins when a role is chosen. The same checks serve twice: refusalBeforeBody runs them on
 * the head, and the router runs them again on the complete request.
 */
#include "http/gateway.h"

#include "http/json_reply.h"

#include <QUrlQuery>

namespace teq::server {

namespace {

HttpReply gatewayRefusal(const char* message, const char* hint)
{
    return jsonReply(401, {{"message", message}, {"hint", hint}});
}

// Percent escapes are decoded, so `apikey=ab%2Dc` gives "ab-c"; a missing parameter gives an empty
// string, which checkApiKey reports as no key.
std::string queryApiKey(const QByteArray& rawQuery)
{
    const QUrlQuery query(QString::fromUtf8(rawQuery));
    return query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toStdString();
}

HttpReply jwtRefusal(const std::string& message)
{
    HttpReply reply =
        jsonReply(401, {{"code", "PGRST301"}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
    reply.headers.emplace_back("WWW-Authenticate", QByteArray("Bearer error=\"invalid_token\", error_description=\"")
                                                       + QByteArray::fromStdString(message) + "\"");
    return reply;
}

// Meant for a check that failed. The default branch passes on the check's own reason, which
// readBearer also fills in for a header of another scheme.
std::string restJwtMessage(const JwtCheck& check)
{
    switch (check.status) {
    case JwtStatus::Expired:
        return "JWT expired";
    case JwtStatus::BadSignature:
        return "JWSError JWSInvalidSignature";
    default:
        return "JWSError (CompactDecodeError " + check.reason + ")";
    }
}

}  // namespace

// The first source present decides, even when it is blank: an empty `apikey` header beside a good
// `x-api-key` still yields an empty key.
std::string apiKeyOf(const HttpRequestData& request)
{
    if (request.hasHeader("apikey")) return request.header("apikey").trimmed().toStdString();
    if (request.hasHeader("x-api-key")) return request.header("x-api-key").trimmed().toStdString();
    return queryApiKey(request.rawQuery);
}

std::optional<HttpReply> checkApiKey(const HttpRequestData& request, const ServerKeys& keys)
{
    const std::string key = apiKeyOf(request);
    if (key.empty())
        return gatewayRefusal("No API key found in request", "No `apikey` request header or url param was found.");
    if (!keys.roleOfKey(key))
        return gatewayRefusal("Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
    return std::nullopt;
}

BearerToken readBearer(const HttpRequestData& request, const ServerKeys& keys)
{
    BearerToken bearer;
    const QByteArray header = request.header("authorization").trimmed();
    // A blank header counts as absent, so the API key's role applies instead of a 401.
    if (header.isEmpty()) return bearer;
    // The header is already trimmed, so "Bearer" with nothing after it lacks the space and ends up
    // Invalid, not Absent.
    if (!header.startsWith("Bearer ") && !header.startsWith("bearer ")) {
        bearer.state = BearerToken::State::Invalid;
        bearer.check.reason = "Authorization header is not a Bearer token";
        return bearer;
    }
    // Both accepted spellings are seven characters long with their space.
    bearer.token = header.mid(7).trimmed().toStdString();
    bearer.check = verifyJwt(bearer.token, keys.jwtSecret, unixNow());
    bearer.state = bearer.check.status == JwtStatus::Valid ? BearerToken::State::Valid : BearerToken::State::Invalid;
    return bearer;
}

bool isApiRole(const std::string& role)
{
    return role == "anon" || role == "authenticated" || role == "service_role";
}

// Exactly one of the two fields is set. A bearer outranks the API key: a service_role key sent
// with an authenticated user's token runs as authenticated.
RestAuth resolveRestAuth(const HttpRequestData& request, const ServerKeys& keys)
{
    const BearerToken bearer = readBearer(request, keys);
    if (bearer.state == BearerToken::State::Absent) {
        // An unknown key falls back to anon here rather than being refused, so callers run
        // checkApiKey first.
        const std::string role = keys.roleOfKey(apiKeyOf(request)).value_or("anon");
        return {AuthContext{role, dumpJson({{"role", role}})}, std::nullopt};
    }
    if (bearer.state == BearerToken::State::Invalid) return {std::nullopt, jwtRefusal(restJwtMessage(bearer.check))};
    // A token that never expires would stay good forever once it leaked.
    if (!bearer.check.claims.contains("exp") || !bearer.check.claims["exp"].is_number())
        return {std::nullopt, jwtRefusal("JWT has no exp claim")};
    // A missing role becomes null and fails the string test below. The exp test has to come first:
    // value() throws on claims that are no object, and contains() has already turned those away.
    const auto role = bearer.check.claims.value("role", nlohmann::ordered_json());
    if (!role.is_string() || !isApiRole(role.get<std::string>()))
        return {std::nullopt, jwtRefusal("JWT role is not allowed")};
    return {AuthContext{role.get<std::string>(), dumpJson(bearer.check.claims)}, std::nullopt};
}

// Appends without looking, so call it once per reply; browsers reject a doubled Allow-Origin.
void addCorsHeaders(HttpReply& reply)
{
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    reply.headers.emplace_back("Access-Control-Expose-Headers",
                               "Content-Range, Content-Location, Preference-Applied, X-Supabase-Api-Version, "
                               "x-sb-error-code, sb-auth-user-id, sb-auth-session-id");
}

// Leaves out Allow-Origin, which addCorsHeaders supplies when the reply is sent. A browser blocks
// a call using a header not listed here, so a new client header has to be added.
HttpReply corsPreflight()
{
    HttpReply reply = emptyReply(200);
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers",
                               "authorization, x-client-info, apikey, content-type, accept, accept-profile, "
                               "content-profile, prefer, range, range-unit, x-supabase-api-version, x-region, "
                               "x-retry-count");
    reply.headers.emplace_back("Access-Control-Max-Age", "86400");
    return reply;
}

HttpReply payloadTooLarge()
{
    return jsonReply(413, {{"message", "Request size limit exceeded"}});
}

std::optional<HttpReply> functionTokenRefusal(const BearerToken& bearer)
{
    if (bearer.state == BearerToken::State::Absent)
        return jsonReply(401, {{"code", 401}, {"message", "Missing authorization header"}});
    if (bearer.state == BearerToken::State::Invalid) return jsonReply(401, {{"code", 401}, {"message", "Invalid JWT"}});
    return std::nullopt;
}

std::optional<HttpReply> refusalBeforeBody(const HttpRequestData& head, const ServerKeys& keys)
{
    // Browsers send preflights without keys or tokens.
    if (head.method == "OPTIONS") return std::nullopt;
    const QString& path = head.resource;
    if (path.startsWith(QLatin1String("/functions/v1/"))) {
        // The function runtime checks the token itself; it needs no body to do so.
        return functionTokenRefusal(readBearer(head, keys));
    }
    // Only the key is judged here; the bearer of a table request is resolved once the body is in.
    // Keep these prefixes in step with the router's.
    for (const char* prefix : {"/auth/v1/", "/rest/v1/", "/realtime/v1/"})
        if (path.startsWith(QLatin1String(prefix))) return checkApiKey(head, keys);
    // Anywhere else the body is read and dropped with the 404, keeping the connection.
    return std::nullopt;
}

}  // namespace teq::server
