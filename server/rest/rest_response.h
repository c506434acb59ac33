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

// What the caller's Accept header asks the rows to be written as.
enum class Media { Json, Singular, StrippedNulls, Csv };

HttpReply jsonReply(int status, const std::string& body, bool singular);
// The same for any of the media types.
HttpReply mediaReply(int status, const std::string& body, Media media);

}  // namespace teq::server::rest
