#include "rest/rest_handler.h"

namespace teq::server {

HttpReply handleRestRequest(PgConnection&, const HttpRequestData&, const AuthContext&)
{
    HttpReply reply;
    reply.status = 501;
    reply.headers.push_back({"content-type", "application/json; charset=utf-8"});
    reply.body = R"({"code":"PGRST000","details":null,"hint":null,"message":"Table requests are not available yet"})";
    return reply;
}

void invalidateRestSchemaCache() {}

}  // namespace teq::server
