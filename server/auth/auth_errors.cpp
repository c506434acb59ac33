/*
 * Builds the auth API's error replies, choosing between two body shapes by the API version the
 * request names. databaseUnavailable goes through authError, while oauthError has a fixed shape
 * and ignores the version.
 */
#include "auth/auth_errors.h"

#include "http/json_reply.h"

#include <QRegularExpression>
#include <QUuid>

namespace teq::server {

namespace {
constexpr char kApiVersion[] = "2024-01-01";
}

bool wantsCurrentAuthErrors(const HttpRequestData& request)
{
    static const QRegularExpression datePattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString version = QString::fromLatin1(request.header("x-supabase-api-version").trimmed());
    // With the pattern fixing width and digits, comparing text is comparing dates: "2023-12-31"
    // sorts before "2024-01-01", which itself counts as current. Anything not of that form gets
    // the older shape.
    return datePattern.match(version).hasMatch() && version >= QLatin1String(kApiVersion);
}

HttpReply authError(const HttpRequestData& request, int status, const std::string& code, const std::string& message,
                    const nlohmann::ordered_json& extra)
{
    nlohmann::ordered_json body;
    const bool current = wantsCurrentAuthErrors(request);
    if (current) {
        body = {{"code", code}, {"message", message}};
    } else {
        // Here `code` is the numeric status and the name moves to `error_code`; in the current
        // shape `code` is the name.
        body = {{"code", status}, {"error_code", code}, {"msg", message}};
        if (status >= 500) body["error_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }
    // Added last, so an extra key with the same name as a standard one replaces it.
    for (const auto& [key, value] : extra.items()) body[key] = value;
    HttpReply reply = jsonReply(status, body);
    reply.headers.emplace_back("x-sb-error-code", QByteArray::fromStdString(code));
    if (current) reply.headers.emplace_back("X-Supabase-Api-Version", kApiVersion);
    return reply;
}

HttpReply databaseUnavailable(const HttpRequestData& request)
{
    return authError(request, 503, "unexpected_failure", "The database is unavailable; try again shortly");
}

HttpReply oauthError(const std::string& error, const std::string& description)
{
    return jsonReply(400, {{"error", error}, {"error_description", description}});
}

}  // namespace teq::server
