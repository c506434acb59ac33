// The URL grammars of table requests: select (JSON paths and spreads too), filters with their
// column paths, logic trees and order.
// The first byte picks the grammar (low two bits) and, for a logic tree, or/and and negation;
// for a filter the rest is `column=op.value`. A refusal must be a RestError, nothing else.

#include "rest/filter_parser.h"
#include "rest/order_parser.h"
#include "rest/rest_error.h"
#include "rest/select_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace teq::server::rest;

// Every node reachable from the tree, so a dangling piece would be touched.
size_t countNodes(const std::vector<SelectItem>& items)
{
    size_t count = items.size();
    for (const auto& item : items) count += item.outputKey().size() + countNodes(item.children);
    return count;
}

size_t countNodes(const LogicNode& node)
{
    size_t count = 1 + node.condition.column.size() + node.condition.value.size() + node.condition.list.size();
    for (const auto& child : node.children) count += countNodes(child);
    return count;
}

void parse(uint8_t selector, const std::string& text)
{
    switch (selector & 3) {
    case 0:
        if (countNodes(parseSelect(text)) == 0) std::abort();
        break;
    case 1: {
        const size_t equals = text.find('=');
        const std::string column = equals == std::string::npos ? "id" : text.substr(0, equals);
        if (parseColumnPath("filter", column).column.empty()) std::abort();
        const Condition condition = parseFilter(column, equals == std::string::npos ? text : text.substr(equals + 1));
        if (condition.op.empty()) std::abort();
        break;
    }
    case 2:
        countNodes(parseLogicTree((selector & 4) != 0, (selector & 8) != 0, text));
        break;
    case 3:
        for (const auto& term : parseOrder(text))
            if (term.column.empty()) std::abort();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    try {
        parse(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const RestError&) {
    }
    return 0;
}
