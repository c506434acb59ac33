#pragma once
// The `select=` grammar: columns, `*`, aliases, casts and embedded resources with hints.

#include "rest/parse_cursor.h"

#include <string>
#include <vector>

namespace teq::server::rest {

enum class JoinType { Left, Inner };

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    std::string alias;  // empty when none given
    std::string name;  // column, or the embedded table / FK column
    std::string castType;  // SQL type name from the cast allowlist; empty when none
    std::string hint;  // `!fk_name` or `!column`; empty when none
    std::vector<JsonStep> jsonPath;  // `data->a->>b`
    bool spread = false;  // `...embed(cols)`: the embed's columns on the parent
    JoinType join = JoinType::Left;
    std::vector<SelectItem> children;  // embedded select list

    // The key this item has in the JSON output: a JSON path's last key unless aliased.
    const std::string& outputKey() const
    {
        if (!alias.empty()) return alias;
        if (!jsonPath.empty() && !jsonPath.back().isIndex) return jsonPath.back().key;
        return name;
    }
};

// Throws RestError (PGRST100, or 42704 for a cast to an unknown type).
std::vector<SelectItem> parseSelect(const std::string& text);

}  // namespace teq::server::rest
