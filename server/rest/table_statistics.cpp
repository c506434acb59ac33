/*
 * Keeps a running count of inserted rows per table behind one mutex. When a count reaches its
 * threshold, a single caller claims the refresh; analyzeTable queries without holding the lock,
 * then analyzed sets the next threshold and releases the claim.
 */
#include "rest/table_statistics.h"

#include <algorithm>
#include <cstdlib>

namespace teq::server::rest {

void InsertStatistics::analyzed(const std::string& table, double tableRows)
{
    std::lock_guard lock(mutex_);
    InsertCount& count = counts_[table];
    count.analyzing = false;
    // A table of 10,000 rows gets 500 + 0.2 * 10,000 = 2,500; a negative row count is treated as
    // zero.
    count.threshold = kBaseRows + kTableShare * std::max(0.0, tableRows);
}

bool InsertStatistics::dueForAnalyze(const std::string& table, long long rows)
{
    if (rows <= 0) return false;
    std::lock_guard lock(mutex_);
    InsertCount& count = counts_[table];
    count.sinceAnalyze += rows;
    if (count.analyzing || count.sinceAnalyze < count.threshold) return false;
    count.analyzing = true;
    // Reset at the claim, so rows inserted while the refresh runs count towards the next one.
    count.sinceAnalyze = 0;
    return true;
}

void InsertStatistics::analyzeTable(PgConnection& db, const std::string& table)
{
    // The request login does not own the tables: the platform's definer function analyzes them.
    const PgResult size = db.exec("select teq_server.analyze_table($1::regclass)", {table});
    double tableRows = 0;
    // On failure the size stays 0, yet analyzed still runs: otherwise the claim would never be
    // released.
    if (size.ok && size.scalar()) tableRows = std::strtod(size.scalar()->c_str(), nullptr);
    analyzed(table, tableRows);
}

}  // namespace teq::server::rest
