#pragma once
// INSERT / UPSERT / UPDATE / DELETE statements. An insert whose cells are plain values sends
// them as a VALUES list; otherwise the body travels as one JSON parameter and PostgreSQL turns
// it into rows of the table's own type.

#include "rest/prefer_parser.h"
#include "rest/read_plan.h"
#include "rest/sql_builder.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace teq::server::rest {

struct WritePayload {
    std::vector<std::string> columns;  // written columns, checked against the table
    std::string rowsJson;  // the body as a JSON array of objects
    nlohmann::json rows;  // the same rows, parsed
    // Absent keys take the column default (missing=default on a body whose objects lack
    // some of the written columns): the rows are written cell by cell.
    bool absentTakeDefault = false;
};

// Throws RestError PGRST102 (bad body) or PGRST204 (unknown column).
WritePayload readPayload(const Table& table, const std::string& body,
                         const std::optional<std::vector<std::string>>& columns, bool missingDefault,
                         bool singleObjectOnly);

struct WriteOrder {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    WritePayload payload;
    Preferences::Resolution resolution = Preferences::Resolution::None;
    std::vector<std::string> conflictColumns;
    bool returning = false;  // wrap in a CTE and report rows (else only the affected count)
    bool representation = false;  // build the JSON body of the written rows
};

// With `returning`, the statement yields one row: total, page_total, body, inserted.
SqlStatement buildWriteStatement(const WriteOrder& order, const ReadNode& plan);

}  // namespace teq::server::rest
