#pragma once
// Keeps the planner's statistics in step with bulk inserts. Plans are chosen by them, and rows
// written moments ago would otherwise count as a handful until autovacuum's next round: a
// user's first 10,000 sessions were then read with a plan made for three.

#include "db/pg_connection.h"

#include <string>

namespace teq::server::rest {

// Counts rows this server inserted into `table` and, once they reach a fifth of the table
// (at least 500), analyzes it on `db` before returning. Runs outside any transaction; a failed
// ANALYZE is ignored, the next bulk insert tries again.
void noteRowsInserted(PgConnection& db, const std::string& table, long long rows);

}  // namespace teq::server::rest
