#pragma once
// Horizontal filters (`col=op.value`) and logic trees (`or=(…)`, `and=(…)`).

#include "rest/parse_cursor.h"

#include <string>
#include <vector>

namespace teq::server::rest {

struct Condition {
    std::string column;
    std::vector<JsonStep> jsonPath;  // `data->>colour=eq.red`, split off the column by the planner
    bool negated = false;
    std::string op;  // eq, neq, gt, …, in, is, fts, …
    std::string quantifier;  // "any" / "all" for `eq(any).{a,b}`; empty when none
    std::string language;  // fts(english)
    std::string value;  // the literal (for `is`: null/true/false/unknown)
    std::vector<std::string> list;  // `in.(…)` elements
};

struct LogicNode {
    bool isCondition = false;
    Condition condition;  // when isCondition
    bool isOr = false;  // else a group: or / and
    bool negated = false;
    std::vector<LogicNode> children;
};

// `op.value` of a filter parameter; the value after `op.` is taken literally to the end.
Condition parseFilter(const std::string& column, const std::string& text);

// `(expr,expr,…)` of an `or=` / `and=` parameter.
LogicNode parseLogicTree(bool isOr, bool negated, const std::string& text);

}  // namespace teq::server::rest
