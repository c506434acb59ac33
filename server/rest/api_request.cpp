/*
 * Sorts the parameters of a table request into an ApiRequest, one key at a time. `select`,
 * `columns` and `on_conflict` concern the whole request, and a repeated one replaces the earlier;
 * other keys are split at dots into an embed path and a last part, which names an option or else a
 * filter column, and these add up. Malformed input throws, so no half-read request is returned.
 */
#include "rest/api_request.h"

#include "rest/parse_cursor.h"
#include "rest/rest_error.h"

namespace teq::server::rest {

namespace {

// Keeps empty parts, so `a..b` gives a, an empty string and b, which lets addParam() refuse it;
// there is at least one part even for an empty key, so back() is valid there.
std::vector<std::string> splitOnDots(const std::string& key)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

long long parseCount(const std::string& what, const std::string& text)
{
    // 18 digits fit a long long, so std::stoll cannot overflow; allowing digits only also refuses
    // "-1" and "+5".
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        throw parseError(what, text, "expecting a non-negative integer");
    return std::stoll(text);
}

void addParam(ApiRequest& request, const std::string& key, const std::string& value)
{
    if (key == "select") {
        request.select = parseSelect(value);
        return;
    }
    if (key == "columns") {
        request.columns = parseColumnList("columns", value);
        return;
    }
    if (key == "on_conflict") {
        request.onConflict = parseColumnList("on_conflict", value);
        return;
    }
    std::vector<std::string> parts = splitOnDots(key);
    std::string last = parts.back();
    parts.pop_back();
    // `not` counts as negation only right before `or` or `and`: `actors.not.or` gives the path
    // actors and a negated tree, while `not.id` is column id under the path not.
    bool negatedTree = !parts.empty() && parts.back() == "not" && (last == "or" || last == "and");
    if (negatedTree) parts.pop_back();
    for (const auto& part : parts)
        if (part.empty()) throw parseError("filter", key, "empty name in \"" + key + "\"");

    if (last == "order")
        request.orders.push_back({parts, parseOrder(value)});
    else if (last == "limit")
        request.limits.push_back({parts, parseCount("limit", value)});
    else if (last == "offset")
        request.offsets.push_back({parts, parseCount("offset", value)});
    else if (last == "or" || last == "and")
        request.logic.push_back({parts, parseLogicTree(last == "or", negatedTree, value)});
    else if (last.empty())
        throw parseError("filter", key, "empty column name");
    else
        request.filters.push_back({parts, parseFilter(last, value)});
}

}  // namespace

std::vector<std::string> parseColumnList(const std::string& what, const std::string& text)
{
    ParseCursor cursor{text};
    std::vector<std::string> names;
    do {
        std::string name = readIdentifier(cursor);
        // A name is needed at the start and after each comma, so both empty text and `a,` are
        // errors.
        if (name.empty()) throw parseError(what, text, cursor.unexpected("a column name"));
        names.push_back(name);
    } while (cursor.consume(","));
    if (!cursor.atEnd()) throw parseError(what, text, cursor.unexpected("\",\" or end of input"));
    return names;
}

ApiRequest parseApiRequest(const QueryParams& params)
{
    ApiRequest request;
    SelectItem star;
    star.kind = SelectItem::Kind::Star;
    // The default is set first; a `select` parameter assigns over it, so the star does not remain
    // beside the chosen columns.
    request.select = {star};
    for (const auto& [key, value] : params) {
        if (key == "apikey") continue;  // the gateway's key may travel in the query string
        addParam(request, key, value);
    }
    return request;
}

}  // namespace teq::server::rest
