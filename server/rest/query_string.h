#pragma once
// Form decoding of a raw query string, as PostgREST reads it.

#include <string>
#include <utility>
#include <vector>

namespace teq::server::rest {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Splits on '&', then key and value on the first '=', then decodes %XX and '+' (space).
// Malformed escapes are kept as written; empty pieces are skipped.
QueryParams decodeQueryString(const std::string& raw);

std::string formDecode(const std::string& text);

}  // namespace teq::server::rest
