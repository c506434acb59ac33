#pragma once
// Small builders for JSON replies shared by the services.

#include "http/http_types.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace teq::server {

// Serialises without ever throwing: invalid UTF-8 from a request is replaced, not fatal.
std::string dumpJson(const nlohmann::ordered_json& json);

HttpReply jsonReply(int status, const nlohmann::ordered_json& body);
HttpReply emptyReply(int status);

// Deepest array/object nesting accepted from outside. Copying, dumping and comparing a value
// recurse once per level, so anything deeper could overflow the stack.
inline constexpr int kMaxJsonNesting = 128;

// True when the text nests arrays or objects deeper than `limit`; a cheap scan that runs before
// the parser so a hostile document is refused before any value is built from it.
bool exceedsJsonNesting(std::string_view text, int limit = kMaxJsonNesting);

// Parses a request body; a discarded value (is_discarded()) when it is not JSON.
nlohmann::ordered_json parseJsonBody(const QByteArray& body);

}  // namespace teq::server
