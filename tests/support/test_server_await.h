#pragma once
// Implementation of teq::test::await (templates live in the header).

#include <QEventLoop>
#include <QTimer>
#include <optional>
#include <stdexcept>

namespace teq::test::detail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error,
                      bool* done, QEventLoop* loop)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done, QEventLoop* loop);

}  // namespace teq::test::detail

namespace teq::test {

template <typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture<T>(std::move(task), &value, &error, &done, &loop);
    if (!done) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (error) std::rethrow_exception(error);
    if (!done) throw std::runtime_error("teq::test::await: task did not finish within 120 s");
    return std::move(*value);
}

}  // namespace teq::test
