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
    if (!connection || !connection->isOpen()) connection = std::make_unique<PgConnection>(conninfo);
    return *connection;
}

}  // namespace teq::server
