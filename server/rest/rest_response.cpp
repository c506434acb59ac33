/*
 * Turns finished rows into an HTTP reply: the range text for the header, the unwrapping of a
 * one-row array, and the body with its content type.
 */
#include "rest/rest_response.h"

namespace teq::server::rest {

// `lower` counts from 0 and the upper end is inclusive: lower 0, rows 25, total 57 gives
// `0-24/57`. Zero rows have no last index, hence the `*`.
std::string contentRange(long long lower, long long rows, const std::optional<long long>& total)
{
    std::string totalText = total ? std::to_string(*total) : "*";
    if (rows == 0 || total == 0LL) return "*/" + totalText;
    return std::to_string(lower) + "-" + std::to_string(lower + rows - 1) + "/" + totalText;
}

std::string singleElement(const std::string& arrayJson)
{
    // json_agg writes '[' element ']' with nothing around it.
    return arrayJson.size() >= 2 ? arrayJson.substr(1, arrayJson.size() - 2) : arrayJson;
}

HttpReply jsonReply(int status, const std::string& body, bool singular)
{
    return mediaReply(status, body, singular ? Media::Singular : Media::Json);
}

HttpReply mediaReply(int status, const std::string& body, Media media)
{
    HttpReply reply;
    reply.status = status;
    const char* type = "application/json; charset=utf-8";
    if (media == Media::Singular) type = "application/vnd.pgrst.object+json; charset=utf-8";
    if (media == Media::StrippedNulls) type = "application/vnd.pgrst.array+json;nulls=stripped; charset=utf-8";
    if (media == Media::Csv) type = "text/csv; charset=utf-8";
    // An empty body goes out without a content type.
    if (!body.empty()) reply.headers.push_back({"content-type", type});
    reply.body = QByteArray::fromStdString(body);
    return reply;
}

}  // namespace teq::server::rest
