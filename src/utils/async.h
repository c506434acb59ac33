#pragma once
// Async helpers: fire-and-forget work whose failures still reach the log, and waiting for a
// signal without QCoro's trap (its queued resume is lost when the sender is deleted first).

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <memory>
#include <qcoro/qcorotask.h>

namespace teq {

// Awaits `task`; an uncaught error is written to the debug log as "<what> failed: <message>".
void launch(QCoro::Task<> task, QString what);

// Awaits `task` as launch() does and tells whether it finished without an error.
QCoro::Task<bool> succeeded(QCoro::Task<> task, QString what);

template <typename T> void launch(QCoro::Task<T> task, QString what)
{
    launch([](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); }(std::move(task)), std::move(what));
}

namespace detail {

struct SignalWaitState {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool emitted = false;
    QList<QMetaObject::Connection> connections;
};

// Resumes from the event loop, never inside the emission or the sender's destructor.
void resumeLater(const std::shared_ptr<SignalWaitState>& state, bool emitted);

template <typename Sender, typename Signal> class SignalOrDestroyedAwaiter {
public:
    SignalOrDestroyedAwaiter(Sender* sender, Signal signal) : m_sender(sender), m_signal(signal) { }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = m_state;
        state->handle = handle;
        state->connections << QObject::connect(m_sender.data(), m_signal, QCoreApplication::instance(),
                                               [state] { resumeLater(state, true); });
        state->connections << QObject::connect(m_sender.data(), &QObject::destroyed, QCoreApplication::instance(),
                                               [state] { resumeLater(state, false); });
    }

    bool await_resume() const noexcept { return m_state->emitted; }

private:
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::shared_ptr<SignalWaitState> m_state = std::make_shared<SignalWaitState>();
};

}  // namespace detail

// co_await signalOrDestroyed(sender, &Sender::signal): true once the signal came, false when the
// sender was destroyed first (or already gone).
template <typename Sender, typename Signal> auto signalOrDestroyed(Sender* sender, Signal signal)
{
    return detail::SignalOrDestroyedAwaiter<Sender, Signal>(sender, signal);
}

}  // namespace teq
