#pragma once
// Database connections driven by the event loop's own thread: a request's statements go out and
// its answers come in while the loop serves other sockets, with no hand-off to a worker thread
// and back (two thread wake-ups, a good part of a short request's time). Connections are opened
// on a worker thread, since libpq only connects blocking there.

#include "db/pg_connection.h"

#include <QObject>
#include <qcoro/qcorotask.h>
#include <QSocketNotifier>
#include <coroutine>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace teq::server {

using GroupResults = std::vector<std::vector<PgResult>>;

// One connection and the notifiers that wake whoever waits on its socket.
class AsyncDbConnection {
public:
    explicit AsyncDbConnection(std::shared_ptr<PgConnection> db);
    AsyncDbConnection(const AsyncDbConnection&) = delete;
    AsyncDbConnection& operator=(const AsyncDbConnection&) = delete;

    // As PgConnection::execGroups, without blocking the thread.
    QCoro::Task<GroupResults> execGroups(std::vector<std::vector<PgStatement>> groups);

    PgConnection& db() { return *db_; }

private:
    struct SocketReady;
    void wake();

    std::shared_ptr<PgConnection> db_;
    // None for a connection that failed to open: it answers every statement with its failure.
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::coroutine_handle<> waiting_;
};

class AsyncDbPool;

// A connection lent to one request; back to the pool when the lease ends. A connection left
// inside a transaction (a request that failed half-way) is closed instead, which rolls it back.
class DbLease {
public:
    DbLease(AsyncDbPool* pool, std::unique_ptr<AsyncDbConnection> connection);
    DbLease(DbLease&& other) noexcept = default;
    DbLease& operator=(DbLease&&) = delete;
    ~DbLease();

    QCoro::Task<GroupResults> execGroups(std::vector<std::vector<PgStatement>> groups)
    {
        return connection_->execGroups(std::move(groups));
    }

private:
    AsyncDbPool* pool_;
    std::unique_ptr<AsyncDbConnection> connection_;
};

class AsyncDbPool : public QObject {
public:
    // At most `size` connections; a request beyond them waits for the next one returned.
    AsyncDbPool(std::string conninfo, int size, QObject* parent = nullptr);
    ~AsyncDbPool() override;

    QCoro::Task<DbLease> acquire();

private:
    friend class DbLease;
    struct Waiter;
    struct Turn;

    void giveBack(std::unique_ptr<AsyncDbConnection> connection);
    QCoro::Task<std::unique_ptr<AsyncDbConnection>> connect();

    std::string conninfo_;
    int size_;
    int open_ = 0;  // idle, lent out or connecting
    std::vector<std::unique_ptr<AsyncDbConnection>> idle_;
    std::vector<std::unique_ptr<AsyncDbConnection>> retired_;  // closed once the loop is back
    std::deque<Waiter*> waiters_;
};

}  // namespace teq::server
