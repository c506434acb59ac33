/*
 * Turns failures into HTTP answers: request errors and PostgreSQL errors both become a RestError,
 * which errorReply writes out as a status and a JSON body. For database errors the status is
 * derived from the SQLSTATE, which itself is passed on as the code.
 */
#include "rest/rest_error.h"

namespace teq::server::rest {

RestError::RestError(int status, std::string code, const std::string& message, nlohmann::ordered_json details,
                     nlohmann::ordered_json hint)
    : std::runtime_error(message), status(status), code(std::move(code)), details(std::move(details)),
      hint(std::move(hint))
{
}

nlohmann::ordered_json RestError::body() const
{
    // All four keys are written even when details or hint is null, so clients can rely on the
    // shape.
    return {{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}};
}

RestError parseError(const std::string& what, const std::string& input, const std::string& details)
{
    // The quotes are part of the message text, giving `"failed to parse filter (x)"` with its
    // quotes.
    return RestError(400, "PGRST100", "\"failed to parse " + what + " (" + input + ")\"", details);
}

namespace {

bool classIs(const std::string& sqlstate, const char* prefix)
{
    return sqlstate.rfind(prefix, 0) == 0;
}

int statusForSqlState(const std::string& s, bool anonymous)
{
    // Exact codes come before the class tests below, and the order matters: 25006 would otherwise
    // fall under class 25 and P0001 under class P0, both giving 500.
    if (s == "23503" || s == "23505") return 409;
    if (s == "25006") return 405;
    if (s == "42501") return anonymous ? 401 : 403;
    if (s == "42883" || s == "42P01") return 404;
    if (s == "42P17") return 500;
    if (s == "P0001") return 400;
    // Lets a database function choose the status itself: `PT402` gives 402, while `PT099` is below
    // 100 and `PT4x2` isn't a number, so both give 500.
    if (classIs(s, "PT") && s.size() == 5) {
        int status = 0;
        for (char c : s.substr(2)) {
            if (c < '0' || c > '9') return 500;
            status = status * 10 + (c - '0');
        }
        return status >= 100 ? status : 500;
    }
    if (classIs(s, "08") || classIs(s, "53")) return 503;
    if (classIs(s, "0L") || classIs(s, "0P") || classIs(s, "28")) return 403;
    if (classIs(s, "54")) return 413;
    for (const char* serverSide : {"09", "25", "2D", "38", "39", "3B", "40", "55", "57", "58", "F0", "HV", "P0", "XX"})
        if (classIs(s, serverSide)) return 500;
    // Codes in no listed class, such as 22P02 for malformed input, are put down to the request.
    return 400;
}

}  // namespace

RestError fromPgError(const PgError& error, bool anonymous)
{
    auto optional = [](const std::optional<std::string>& v) -> nlohmann::ordered_json {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    return RestError(statusForSqlState(error.sqlstate, anonymous), error.sqlstate, error.message,
                     optional(error.detail), optional(error.hint));
}

HttpReply errorReply(const RestError& error)
{
    HttpReply reply;
    reply.status = error.status;
    reply.headers.push_back({"content-type", "application/json; charset=utf-8"});
    if (error.status == 401) reply.headers.push_back({"www-authenticate", "Bearer"});
    // Database text may hold invalid UTF-8, on which dump would throw by default; here such bytes
    // are replaced, so the error can still be sent.
    reply.body =
        QByteArray::fromStdString(error.body().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return reply;
}

}  // namespace teq::server::rest
