#pragma once
// Small builders for JSON replies shared by the services.

#include "http/http_types.h"

#include <nlohmann/json.hpp>

namespace teq::server {

// Serialises without ever throwing: invalid UTF-8 from a request is replaced, not fatal.
std::string dumpJson(const nlohmann::ordered_json& json);

HttpReply jsonReply(int status, const nlohmann::ordered_json& body);
HttpReply emptyReply(int status);

// Parses a request body; a discarded value (is_discarded()) when it is not JSON.
nlohmann::ordered_json parseJsonBody(const QByteArray& body);

}  // namespace teq::server
