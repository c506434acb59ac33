#include "http/json_reply.h"

namespace teq::server {

std::string dumpJson(const nlohmann::ordered_json& json)
{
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

nlohmann::ordered_json parseJsonBody(const QByteArray& body)
{
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

}  // namespace teq::server
