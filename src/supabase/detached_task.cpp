/*
 * Runs a task through a wrapper coroutine that catches whatever it throws and logs it under the
 * given label.
 */
#include "supabase/detached_task.h"

#include "supabase/log.h"

#include <exception>

namespace supabase::detail {

namespace {

// Takes both by value, so they outlive the caller's return.
QCoro::Task<> awaitAndLog(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(lcSupabase).noquote() << what << "failed:" << QString::fromUtf8(error.what());
    } catch (...) {
        qCWarning(lcSupabase).noquote() << what << "failed";
    }
}

}  // namespace

void runDetached(QCoro::Task<> task, QString what)
{
    awaitAndLog(std::move(task), std::move(what));
}

}  // namespace supabase::detail
