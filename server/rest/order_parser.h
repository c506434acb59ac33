/*
 * Declares the parsed form of an ordering list, one term per column in the order written.
 */
#pragma once
// `order=c1.desc.nullslast,c2`

#include <string>
#include <vector>

namespace teq::server::rest {

struct OrderTerm {
    enum class Nulls { Default, First, Last };
    std::string column;
    bool descending = false;
    Nulls nulls = Nulls::Default;
};

// Throws RestError (PGRST100).
std::vector<OrderTerm> parseOrder(const std::string& text);

}  // namespace teq::server::rest
