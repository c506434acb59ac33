#pragma once
// Keeps the planner's statistics in step with bulk inserts. Plans are chosen by them, and rows
// written moments ago would otherwise count as a handful until autovacuum's next round: a
// user's first 10,000 sessions were then read with a plan made for three.

#include "db/pg_connection.h"

#include <map>
#include <mutex>
#include <string>

namespace teq::server::rest {

// The rows this server inserted into each table since its statistics were last refreshed.
// `table` is the table's qualified, quoted name (`"public"."clients"`).
class InsertStatistics {
public:
    // Counts rows inserted into `table`; true once they reach a fifth of the table (at least
    // 500): the caller then runs analyzeTable, outside any transaction. At most one caller is
    // told so at a time, until its analyzeTable returns.
    bool dueForAnalyze(const std::string& table, long long rows);

    // Refreshes the planner's statistics for `table`; a failed ANALYZE is ignored, the next bulk
    // insert tries again.
    void analyzeTable(PgConnection& db, const std::string& table);

private:
    // The thresholds autovacuum uses for ANALYZE, without waiting for its round.
    static constexpr double kBaseRows = 500;
    static constexpr double kTableShare = 0.2;

    struct InsertCount {
        long long sinceAnalyze = 0;
        double threshold = kBaseRows;
        bool analyzing = false;
    };

    void analyzed(const std::string& table, double tableRows);

    std::mutex mutex_;  // dueForAnalyze runs on the event loop's thread, analyzeTable on a worker
    std::map<std::string, InsertCount> counts_;
};

}  // namespace teq::server::rest
