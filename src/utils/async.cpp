/*
 * Runs a task so that its failure ends as a debug log line, and resumes a coroutine that waits for
 * a signal. launch() goes through awaitLogged() to succeeded(), which does the catching;
 * resumeLater() serves both outcomes of SignalOrDestroyedAwaiter.
 */
#include "utils/async.h"

#include "supabase/exceptions.h"
#include "utils/debug_log.h"

#include <exception>

namespace teq {

namespace {

QCoro::Task<> awaitLogged(QCoro::Task<> task, QString what)
{
    co_await succeeded(std::move(task), std::move(what));
}

}  // namespace

QCoro::Task<bool> succeeded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (const supabase::Exception& error) {
        debugLog(QStringLiteral("%1 failed: %2").arg(what, error.message));
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("%1 failed: %2").arg(what, QString::fromUtf8(error.what())));
    } catch (...) {
        debugLog(QStringLiteral("%1 failed with an unknown error").arg(what));
    }
    co_return false;
}

void launch(QCoro::Task<> task, QString what)
{
    // The wrapper catches everything, so dropping its handle loses nothing.
    awaitLogged(std::move(task), std::move(what));
}

}  // namespace teq

namespace teq::detail {

void resumeLater(const std::shared_ptr<SignalWaitState>& state, bool emitted)
{
    // Signal and destruction both lead here; the first one wins, because resuming the same
    // suspension twice is undefined.
    if (state->resumed) return;
    state->resumed = true;
    state->emitted = emitted;
    for (const auto& connection : state->connections) QObject::disconnect(connection);
    // The lambda holds its own share of the state, as disconnecting can release the shares held by
    // the connections.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state] { state->handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace teq::detail
