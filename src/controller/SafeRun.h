#pragma once

// The guarded runner of controller tasks whose failures must reach the user:
// a failure becomes one warning log line (title, " ===> ", error, ", ",
// where it happened) and a toast, or with `silent` off a confirm dialog titled
// "tip" that is not waited for. Nothing is raised; the result is then none.
//
//   auto result = co_await safeRun(global, [&] { return controller.doIt(); });

#include "controller/GlobalState.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace tv::controller {

struct SafeRunOptions
{
    std::optional<QString> title; // logged as "null" when none
    bool silent = true; // true: a toast; false: the "tip" dialog
    std::function<void()> onStart;
    std::function<void()> onEnd; // after success and after a failure
};

// The text a user is shown for a failure.
QString errorText(std::exception_ptr error);

// Logs the failure and shows it as `options` say. May throw when showing fails.
void reportFailure(GlobalState &global, const SafeRunOptions &options, std::exception_ptr error);

namespace detail {
template<typename T> struct TaskValue;
template<typename T> struct TaskValue<QCoro::Task<T>>
{
    using type = T;
};
} // namespace detail

// `task` is called after onStart (a coroutine starts when called). For a task
// without a value the result is true after success, none after a failure.
template<typename F, typename T = typename detail::TaskValue<std::invoke_result_t<F &>>::type,
         typename R = std::conditional_t<std::is_void_v<T>, bool, T>>
QCoro::Task<std::optional<R>> safeRun(GlobalState &global, F task, SafeRunOptions options = {})
{
    if (options.onStart)
        options.onStart();
    std::exception_ptr failure;
    std::optional<R> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task();
            result = true;
        } else {
            result = co_await task();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            reportFailure(global, options, failure);
        } catch (...) {
            if (options.onEnd)
                options.onEnd();
            throw;
        }
        result.reset();
    }
    if (options.onEnd)
        options.onEnd();
    co_return result;
}

} // namespace tv::controller
