#pragma once

#include <chrono>

namespace teq::server {

// What one table request may cost. 0 turns a cap off.
struct RestLimits {
    // Each request's transaction; a statement running longer is cancelled (500, SQLSTATE 57014).
    std::chrono::milliseconds statementTimeout{8000};
    // Rows of one read, like PostgREST's db-max-rows: a longer result is cut to this many rows
    // and Content-Range shows it.
    long long maxRows = 1000;
    // JSON of one read; a larger answer is refused (413, SQLSTATE 54000) instead of being sent.
    long long maxResponseBytes = 64LL * 1024 * 1024;
};

}  // namespace teq::server
