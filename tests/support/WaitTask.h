#pragma once

// Runs a coroutine to its end from a test, raising what it raised.
//
// QCoro::waitFor of the QCoro version we build against never returns when the
// task throws: the exception is caught inside the coroutine here and raised
// again after the loop has ended.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tv::test {

namespace detail {

template<typename T>
QCoro::Task<std::optional<T>> guarded(QCoro::Task<T> task, std::exception_ptr &error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
        co_return std::nullopt;
    }
}

inline QCoro::Task<bool> guarded(QCoro::Task<> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}

} // namespace detail

template<typename T>
T wait(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    auto result = QCoro::waitFor(detail::guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace tv::test
