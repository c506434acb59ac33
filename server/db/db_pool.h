#pragma once
// Runs database work on worker threads, each with a connection of its own, so the event loop
// never waits on PostgreSQL. Results come back as QFutures; attach continuations with a
// context object to get them on the loop's thread.

#include "db/pg_connection.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QException>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <string>
#include <type_traits>

namespace teq::server {

class DbPool {
public:
    DbPool(std::string conninfo, int threads);
    ~DbPool();

    template <typename Work> auto run(Work work) -> QFuture<std::invoke_result_t<Work, PgConnection&>>
    {
        return QtConcurrent::run(&pool_, [conninfo = conninfo_, work = std::move(work)]() mutable {
            return work(threadConnection(conninfo));
        });
    }

    // The same awaited from a coroutine; what the work throws comes out of the co_await as itself
    // (QtConcurrent wraps it in QUnhandledException).
    //
    // A capturing lambda is made in a local and moved in, never written inside the co_await
    // expression: GCC 12 frees a capturing lambda made inside a co_await twice. The same goes for
    // every awaited call that takes one.
    template <typename Work> auto runAwaited(Work work) -> QCoro::Task<std::invoke_result_t<Work, PgConnection&>>
    {
        try {
            co_return co_await run(std::move(work));
        } catch (const QUnhandledException& wrapped) {
            if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
            throw;
        }
    }

    // Waits for running work to finish (shutdown only).
    void drain();

    const std::string& conninfo() const { return conninfo_; }

private:
    // The calling worker thread's connection, reopened when it was lost.
    static PgConnection& threadConnection(const std::string& conninfo);

    std::string conninfo_;
    QThreadPool pool_;
};

}  // namespace teq::server
