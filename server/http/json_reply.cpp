/*
 * Builds JSON replies and parses JSON bodies, with bad text reported through values instead of
 * exceptions. exceedsJsonNesting works on the raw text and belongs before parseJsonBody, which
 * sets no depth limit itself.
 */
#include "http/json_reply.h"

namespace teq::server {

std::string dumpJson(const nlohmann::ordered_json& json)
{
    // -1 keeps the output on one line; false leaves non-ASCII characters as UTF-8, matching the
    // charset jsonReply announces.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

HttpReply jsonReply(int status, const nlohmann::ordered_json& body)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    reply.body = QByteArray::fromStdString(dumpJson(body));
    return reply;
}

HttpReply emptyReply(int status)
{
    HttpReply reply;
    reply.status = status;
    return reply;
}

bool exceedsJsonNesting(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings do not count, and the escape flag keeps an escaped quote from ending
    // one. With limit 2, [[1]] passes and [[[ stops at the third bracket.
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

nlohmann::ordered_json parseJsonBody(const QByteArray& body)
{
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

}  // namespace teq::server
