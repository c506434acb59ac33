#pragma once
// The `Prefer` header (RFC 7240): comma-separated tokens, several headers already joined.

#include <optional>
#include <string>
#include <vector>

namespace teq::server::rest {

struct Preferences {
    enum class Return { Minimal, Representation, HeadersOnly };
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };
    std::optional<Return> returnPref;  // absent: minimal for writes
    Resolution resolution = Resolution::None;
    std::optional<std::string> count;  // "exact", "planned" or "estimated"
    bool missingDefault = false;
    bool strict = false;  // handling=strict
    bool singleObject = false;  // params=single-object (a function's one json argument)
    std::optional<long long> maxAffected;  // max-affected=N, honoured with handling=strict
    std::vector<std::string> unknown;  // tokens not understood (an error only when strict)
};

Preferences parsePrefer(const std::string& header);

// The tokens to echo in Preference-Applied for the ones honoured.
std::string appliedPreferences(const Preferences& prefs, bool isWrite);

}  // namespace teq::server::rest
