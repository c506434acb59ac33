#pragma once
// Status, Content-Range and body of a successful table request, as PostgREST v12 answers.

#include "http/http_types.h"

#include <optional>
#include <string>

namespace teq::server::rest {

// `0-24/57`, `*/*`, `*/0`, …
std::string contentRange(long long lower, long long rows, const std::optional<long long>& total);

// A JSON array holding exactly one element, as the element itself.
std::string singleElement(const std::string& arrayJson);

HttpReply jsonReply(int status, const std::string& body, bool singular);

}  // namespace teq::server::rest
