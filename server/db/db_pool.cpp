#include "db/db_pool.h"

#include <memory>

namespace teq::server {

DbPool::DbPool(std::string conninfo, int threads) : conninfo_(std::move(conninfo))
{
    pool_.setMaxThreadCount(threads);
    // Threads (and their connections) stay for the whole run.
    pool_.setExpiryTimeout(-1);
}

DbPool::~DbPool()
{
    drain();
}

void DbPool::drain()
{
    pool_.waitForDone();
}

PgConnection& DbPool::threadConnection(const std::string& conninfo)
{
    thread_local std::unique_ptr<PgConnection> connection;
    // A database restart leaves each worker holding a dead connection; a new one is made
    // before the work would fail on it.
    if (!connection || !connection->stillAlive()) connection = std::make_unique<PgConnection>(conninfo);
    return *connection;
}

}  // namespace teq::server
