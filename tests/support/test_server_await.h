#pragma once
// Implementation of teq::test::await (templates live in the header).

#include <QEventLoop>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>

namespace teq::test::detail {

// Owned jointly by the waiting call and the task: after a timeout the call returns while the task
// may still finish later, and it must then write into this state, not into a freed stack frame.
struct AwaitState {
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;

    void finish()
    {
        done = true;
        if (loop) loop->quit();
    }
};

template <typename T> struct AwaitValueState : AwaitState {
    std::optional<T> value;
};

template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<AwaitValueState<T>> state)
{
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<AwaitState> state);

// Spins an event loop until the task behind `state` finishes (120 s at most), then rethrows its
// exception; throws when it did not finish. `caller` names the helper in that message.
void waitUntilFinished(AwaitState& state, const char* caller);

}  // namespace teq::test::detail

namespace teq::test {

template <typename T> T await(QCoro::Task<T> task)
{
    auto state = std::make_shared<detail::AwaitValueState<T>>();
    auto runner = detail::capture<T>(std::move(task), state);
    detail::waitUntilFinished(*state, "teq::test::await");
    return std::move(*state->value);
}

}  // namespace teq::test
