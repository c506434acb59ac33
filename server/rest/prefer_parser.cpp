/*
 * Reads a comma-separated preference header into a Preferences value and, in the other direction,
 * lists the preferences that were applied. parsePrefer trims each piece and hands it to
 * applyToken, collecting what that rejects in `unknown`. appliedPreferences works from the parsed
 * value, not the header text, so its output has a fixed order.
 */
#include "rest/prefer_parser.h"

namespace teq::server::rest {

namespace {

std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Plain digits only, without a sign. Eighteen of them fit in a long long, so std::stoll cannot
// throw for being out of range. On false the preferences are unchanged.
bool applyMaxAffected(Preferences& prefs, const std::string& number)
{
    if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    prefs.maxAffected = std::stoll(number);
    return true;
}

// Matches are exact and case-sensitive. A later token overwrites an earlier one for the same
// setting, so `return=minimal, return=representation` ends as representation.
bool applyToken(Preferences& prefs, const std::string& token)
{
    using P = Preferences;
    if (token == "return=minimal")
        prefs.returnPref = P::Return::Minimal;
    else if (token == "return=representation")
        prefs.returnPref = P::Return::Representation;
    else if (token == "return=headers-only")
        prefs.returnPref = P::Return::HeadersOnly;
    else if (token == "resolution=merge-duplicates")
        prefs.resolution = P::Resolution::MergeDuplicates;
    else if (token == "resolution=ignore-duplicates")
        prefs.resolution = P::Resolution::IgnoreDuplicates;
    else if (token == "count=exact" || token == "count=planned" || token == "count=estimated")
        prefs.count = token.substr(6);
    else if (token == "missing=default")
        prefs.missingDefault = true;
    else if (token == "missing=null")
        prefs.missingDefault = false;
    else if (token == "handling=strict")
        prefs.strict = true;
    else if (token == "handling=lenient")
        prefs.strict = false;
    else if (token == "params=single-object")
        prefs.singleObject = true;
    else if (token.rfind("max-affected=", 0) == 0)
        return applyMaxAffected(prefs, token.substr(13));
    else
        return false;
    return true;
}

}  // namespace

Preferences parsePrefer(const std::string& header)
{
    Preferences prefs;
    size_t start = 0;
    // Moving to `end + 1` takes `start` beyond the size after the last piece, which ends the loop.
    // Equality is let through for an empty header or a trailing comma; the empty piece is then
    // skipped.
    while (start <= header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string token = trimmed(header.substr(start, end - start));
        // A known name with a bad value, such as `max-affected=abc`, also lands in `unknown`.
        if (!token.empty() && !applyToken(prefs, token)) prefs.unknown.push_back(token);
        start = end + 1;
    }
    return prefs;
}

// Preferences that concern only writes are left out when `isWrite` is false: `return=minimal,
// count=exact` on a read reports the count but not the return. Unknown tokens are not reported.
std::string appliedPreferences(const Preferences& prefs, bool isWrite)
{
    using P = Preferences;
    std::vector<std::string> tokens;
    if (isWrite && prefs.resolution == P::Resolution::MergeDuplicates) tokens.push_back("resolution=merge-duplicates");
    if (isWrite && prefs.resolution == P::Resolution::IgnoreDuplicates)
        tokens.push_back("resolution=ignore-duplicates");
    if (isWrite && prefs.missingDefault) tokens.push_back("missing=default");
    if (isWrite && prefs.returnPref) {
        switch (*prefs.returnPref) {
        case P::Return::Minimal:
            tokens.push_back("return=minimal");
            break;
        case P::Return::Representation:
            tokens.push_back("return=representation");
            break;
        case P::Return::HeadersOnly:
            tokens.push_back("return=headers-only");
            break;
        }
    }
    if (prefs.count) tokens.push_back("count=" + *prefs.count);
    if (prefs.strict) tokens.push_back("handling=strict");
    // Reported only together with `handling=strict`; without it the limit is left out even if the
    // header gave one.
    if (isWrite && prefs.strict && prefs.maxAffected)
        tokens.push_back("max-affected=" + std::to_string(*prefs.maxAffected));
    if (prefs.singleObject) tokens.push_back("params=single-object");
    std::string joined;
    // The separator goes in only once something has been written, so the result has no leading
    // comma and is empty when nothing applied.
    for (const auto& token : tokens) joined += (joined.empty() ? "" : ", ") + token;
    return joined;
}

}  // namespace teq::server::rest
