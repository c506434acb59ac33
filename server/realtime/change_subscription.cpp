/*
 * Turns the text filter of a change binding into a column, an operator and operands, and tests a
 * change's record against them. filterMatches() relies on what parseChangeFilter() has checked: it
 * reads the first operand without a test and treats an operator it has not compared by name as
 * gte. Both the list and the single comparisons go through compareValue().
 */
#include "realtime/change_subscription.h"

#include <set>

namespace teq::server {

namespace {

const std::set<std::string> kOperators = {"eq", "neq", "lt", "lte", "gt", "gte", "in"};

// Commas inside double quotes do not split, and the quotes are dropped: `a,"b,c"` gives a and b,c.
// Empty text gives one empty item, so the result is never empty.
std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    for (char c : list) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            items.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    items.push_back(current);
    return items;
}

std::optional<double> asNumber(const std::string& text)
{
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        // std::stod stops at the first character it cannot use, so without this test "12abc" would
        // count as 12.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string textOf(const nlohmann::ordered_json& value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "null";
    return value.dump();
}

// <0, 0, >0 like strcmp; numbers compare as numbers when both sides are numeric.
int compareValue(const nlohmann::ordered_json& field, const std::string& wanted)
{
    const std::string actual = textOf(field);
    // The field's JSON type decides: the number 10 is greater than "9", while the string "10"
    // sorts before it as text.
    if (field.is_number()) {
        const auto a = asNumber(actual);
        const auto b = asNumber(wanted);
        if (a && b) return *a < *b ? -1 : (*a > *b ? 1 : 0);
    }
    return actual.compare(wanted);
}

}  // namespace

std::optional<ChangeFilter> parseChangeFilter(const std::string& text)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return std::nullopt;
    // The first dot after the equals sign ends the operator, so the value may hold more of them:
    // `price=gt.1.5` gives gt and 1.5.
    const auto dot = text.find('.', equals + 1);
    if (dot == std::string::npos) return std::nullopt;
    ChangeFilter filter;
    filter.column = text.substr(0, equals);
    filter.op = text.substr(equals + 1, dot - equals - 1);
    if (!kOperators.count(filter.op)) return std::nullopt;
    const std::string value = text.substr(dot + 1);
    if (filter.op == "in") {
        if (value.size() < 2 || value.front() != '(' || value.back() != ')') return std::nullopt;
        filter.values = splitList(value.substr(1, value.size() - 2));
    } else {
        filter.values = {value};
    }
    return filter;
}

bool filterMatches(const ChangeFilter& filter, const nlohmann::ordered_json& record)
{
    const auto field = record.find(filter.column);
    if (field == record.end()) return false;
    if (filter.op == "in") {
        for (const auto& value : filter.values)
            if (compareValue(*field, value) == 0) return true;
        return false;
    }
    // A null field satisfies none of the operators below, not even neq; `in` above compares it as
    // the text null.
    if (field->is_null()) return false;
    const int order = compareValue(*field, filter.values.front());
    if (filter.op == "eq") return order == 0;
    if (filter.op == "neq") return order != 0;
    if (filter.op == "lt") return order < 0;
    if (filter.op == "lte") return order <= 0;
    if (filter.op == "gt") return order > 0;
    return order >= 0;  // gte
}

}  // namespace teq::server
