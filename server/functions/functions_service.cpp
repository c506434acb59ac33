/*
 * Serves the one function known here, delete-user. A request passes the name check, the token
 * check and the method check in that order, and only then do the verified claims reach deleteUser,
 * which compares them with the body before deleting.
 */
#include "functions/functions_service.h"

#include "auth/account_store.h"
#include "http/gateway.h"
#include "http/json_reply.h"

namespace teq::server {

namespace {

using Json = nlohmann::ordered_json;

// delete-user: the caller deletes their own account; the id in the body must be theirs.
HttpReply deleteUser(PgConnection& db, const HttpRequestData& request, const Json& claims)
{
    const auto sub = claims.find("sub");
    if (sub == claims.end() || !sub->is_string()) return jsonReply(401, {{"error", "A signed-in user is required"}});
    const Json body = parseJsonBody(request.body);
    if (!body.is_object() || !body.contains("user_id") || !body["user_id"].is_string())
        return jsonReply(400, {{"error", "user_id is required"}});
    // A token outlives its session's sign-out; like /auth/v1/user, an ended session is refused.
    const auto session = claims.find("session_id");
    // Anything but a definite true refuses the request, so a lookup without an answer does not let
    // it through. A token with no session_id string skips this check.
    if (session != claims.end() && session->is_string() && sessionExists(db, session->get<std::string>()) != true)
        return jsonReply(401, {{"error", "A signed-in user is required"}});
    const std::string userId = sub->get<std::string>();
    // The account deleted is the token's own; the id in the body only confirms it.
    if (body["user_id"].get<std::string>() != userId)
        return jsonReply(403, {{"error", "You can only delete your own account"}});
    switch (deleteAccount(db, userId)) {
    case DeleteOutcome::Deleted:
        return jsonReply(200, {{"success", true}});
    case DeleteOutcome::NotFound:
        return jsonReply(404, {{"error", "User not found"}});
    case DeleteOutcome::Failed:
        break;
    }
    return jsonReply(500, {{"error", "Database error deleting user"}});
}

}  // namespace

HttpReply handleFunctionRequest(PgConnection& db, const HttpRequestData& request, const ServerKeys& keys)
{
    const bool known = request.resource == QLatin1String("delete-user");
    if (!known) return jsonReply(404, {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});
    const BearerToken bearer = readBearer(request, keys);
    if (auto refusal = functionTokenRefusal(bearer)) return *refusal;
    if (request.method != "POST") return jsonReply(405, {{"error", "Method not allowed"}});
    HttpReply reply;
    try {
        reply = deleteUser(db, request, bearer.check.claims);
    } catch (const std::exception&) {
        reply = jsonReply(500, {{"error", "Unexpected failure"}});
    }
    // Checked last because a connection lost on the way would otherwise show up as a misleading
    // 500 or 404. It replaces whatever reply was built.
    if (!db.isOpen()) return jsonReply(503, {{"error", "The database is unavailable; try again shortly"}});
    return reply;
}

}  // namespace teq::server
