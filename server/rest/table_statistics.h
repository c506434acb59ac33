#pragma once
// Keeps the planner's statistics in step with bulk inserts. Plans are chosen by them, and rows
// written moments ago would otherwise count as a handful until autovacuum's next round: a
// user's first 10,000 sessions were then read with a plan made for three.

#include "db/pg_connection.h"

#include <string>

namespace teq::server::rest {

// `table` is the table's qualified, quoted name (`"public"."clients"`).
//
// Counts rows this server inserted into `table`; true once they reach a fifth of the table (at
// least 500): the caller then runs analyzeTable, outside any transaction. At most one caller is
// told so at a time, until its analyzeTable returns.
bool dueForAnalyze(const std::string& table, long long rows);

// Refreshes the planner's statistics for `table`; a failed ANALYZE is ignored, the next bulk
// insert tries again.
void analyzeTable(PgConnection& db, const std::string& table);

}  // namespace teq::server::rest
