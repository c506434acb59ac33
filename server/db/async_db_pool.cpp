#include "db/async_db_pool.h"

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

namespace teq::server {

// Suspends the caller until the connection's socket can be read (or written, when asked).
struct AsyncDbConnection::SocketReady {
    AsyncDbConnection* connection;
    bool forWriting;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        connection->waiting_ = handle;
        connection->writable_->setEnabled(forWriting);
    }
    void await_resume() const noexcept { }
};

AsyncDbConnection::AsyncDbConnection(std::shared_ptr<PgConnection> db) : db_(std::move(db))
{
    if (!db_->isOpen()) return;
    for (auto* notifier : {&readable_, &writable_}) {
        const auto type = notifier == &readable_ ? QSocketNotifier::Read : QSocketNotifier::Write;
        *notifier = std::make_unique<QSocketNotifier>(db_->socketDescriptor(), type);
        (*notifier)->setEnabled(false);
        QObject::connect(notifier->get(), &QSocketNotifier::activated, notifier->get(), [this] { wake(); });
    }
}

void AsyncDbConnection::wake()
{
    if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
}

QCoro::Task<GroupResults> AsyncDbConnection::execGroups(std::vector<std::vector<PgStatement>> groups)
{
    PendingGroups pending = db_->sendGroups(groups);
    // Watched for input throughout: a long answer arrives in many pieces.
    if (readable_) readable_->setEnabled(true);
    for (auto wait = db_->advance(pending); wait != PgConnection::Wait::Nothing; wait = db_->advance(pending))
        co_await SocketReady{this, wait == PgConnection::Wait::ReadOrWrite};
    if (readable_) {
        readable_->setEnabled(false);
        writable_->setEnabled(false);
    }
    co_return std::move(pending.results);
}

DbLease::DbLease(AsyncDbPool* pool, std::unique_ptr<AsyncDbConnection> connection)
    : pool_(pool), connection_(std::move(connection))
{
}

DbLease::~DbLease()
{
    if (connection_) pool_->giveBack(std::move(connection_));
}

// A request waiting for a connection: handed one when it is resumed, or room to open one.
struct AsyncDbPool::Waiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<AsyncDbConnection> connection;
};

struct AsyncDbPool::Turn {
    AsyncDbPool* pool;
    Waiter* waiter;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiter->handle = handle;
        pool->waiters_.push_back(waiter);
    }
    void await_resume() const noexcept { }
};

AsyncDbPool::AsyncDbPool(std::string conninfo, int size, QObject* parent)
    : QObject(parent), conninfo_(std::move(conninfo)), size_(size)
{
}

AsyncDbPool::~AsyncDbPool() = default;

QCoro::Task<DbLease> AsyncDbPool::acquire()
{
    for (;;) {
        while (!idle_.empty()) {
            // The most recently used first: its server process is the warmest.
            std::unique_ptr<AsyncDbConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            if (connection->db().stillAlive()) co_return DbLease(this, std::move(connection));
            --open_;  // lost while idle, e.g. to a database restart
        }
        if (open_ < size_) {
            ++open_;
            std::unique_ptr<AsyncDbConnection> connection = co_await connect();
            co_return DbLease(this, std::move(connection));
        }
        Waiter waiter;
        co_await Turn{this, &waiter};
        if (waiter.connection) co_return DbLease(this, std::move(waiter.connection));
    }
}

void AsyncDbPool::giveBack(std::unique_ptr<AsyncDbConnection> connection)
{
    // Closing a connection still inside a transaction rolls that transaction back. Closed from
    // the loop: its last answer was likely read inside its own notifier's signal, still running.
    if (!connection->db().isIdle()) {
        retired_.push_back(std::move(connection));
        QMetaObject::invokeMethod(
            this, [this] { retired_.clear(); }, Qt::QueuedConnection);
        --open_;
    }
    if (waiters_.empty()) {
        if (connection) idle_.push_back(std::move(connection));
        return;
    }
    Waiter* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->connection = std::move(connection);
    // Resumed from the loop, not inside the destructor of the lease that gave the connection back.
    QMetaObject::invokeMethod(
        this, [handle = waiter->handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<std::unique_ptr<AsyncDbConnection>> AsyncDbPool::connect()
{
    // libpq connects blocking; a worker thread waits for it so the loop does not. The lambda is
    // made outside the co_await, see DbPool::runAwaited.
    auto open = [conninfo = conninfo_] { return std::make_shared<PgConnection>(conninfo); };
    std::shared_ptr<PgConnection> db = co_await QtConcurrent::run(std::move(open));
    co_return std::make_unique<AsyncDbConnection>(std::move(db));
}

}  // namespace teq::server
