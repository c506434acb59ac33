/*
 * Splits a raw query string into decoded key and value pairs, keeping their order and any repeated
 * keys. Splitting comes before decoding, so an encoded `%26` or `%3D` stays data and does not act
 * as a separator.
 */
#include "rest/query_string.h"

namespace teq::server::rest {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Tells formDecode that this is no hex digit, so the `%` before it is kept as a plain
    // character.
    return -1;
}

}  // namespace

std::string formDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // `%2B` gives 2 * 16 + 11 = 43, a literal plus. Skipping both digits keeps the result
            // from being decoded again: `%2541` becomes `%41`.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QueryParams decodeQueryString(const std::string& raw)
{
    QueryParams params;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find('&', start);
        if (end == std::string::npos) end = raw.size();
        std::string piece = raw.substr(start, end - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            if (eq == std::string::npos)
                params.emplace_back(formDecode(piece), std::string());
            else
                params.emplace_back(formDecode(piece.substr(0, eq)), formDecode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return params;
}

}  // namespace teq::server::rest
