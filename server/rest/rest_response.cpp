/*
 * Formats the successful answer from numbers and JSON text the caller already has; nothing here
 * touches the database or keeps state.
 */
#include "rest/rest_response.h"

namespace teq::server::rest {

std::string contentRange(long long lower, long long rows, const std::optional<long long>& total)
{
    std::string totalText = total ? std::to_string(*total) : "*";
    // An empty page has no last row to name, so the range part becomes "*".
    if (rows == 0 || total == 0LL) return "*/" + totalText;
    // Both ends are inclusive: 25 rows from offset 25 out of 57 read "25-49/57".
    return std::to_string(lower) + "-" + std::to_string(lower + rows - 1) + "/" + totalText;
}

std::string singleElement(const std::string& arrayJson)
{
    // json_agg writes '[' element ']' with nothing around it.
    return arrayJson.size() >= 2 ? arrayJson.substr(1, arrayJson.size() - 2) : arrayJson;
}

HttpReply jsonReply(int status, const std::string& body, bool singular)
{
    HttpReply reply;
    reply.status = status;
    if (!body.empty())
        reply.headers.push_back({"content-type", singular ? "application/vnd.pgrst.object+json; charset=utf-8"
                                                          : "application/json; charset=utf-8"});
    reply.body = QByteArray::fromStdString(body);
    return reply;
}

}  // namespace teq::server::rest
