#pragma once
// `order=c1.desc.nullslast,c2`

#include "rest/parse_cursor.h"

#include <string>
#include <vector>

namespace teq::server::rest {

struct OrderTerm {
    enum class Nulls { Default, First, Last };
    std::string column;
    std::vector<JsonStep> jsonPath;  // `data->x`: order by a value inside a JSON column
    bool descending = false;
    Nulls nulls = Nulls::Default;
};

// Throws RestError (PGRST100).
std::vector<OrderTerm> parseOrder(const std::string& text);

}  // namespace teq::server::rest
