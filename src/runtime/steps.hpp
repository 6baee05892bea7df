// What a command body running in a task uses to place its steps:
//   blocking(app, step)  runs step on the pool for blocking work and waits for its value;
//   on_main(app, step)   runs step on the main thread between its other work and waits for
//                        its value (while a synchronous command runs, the step waits for it).
// An exception that ends a step is thrown again in the task; the dispatch turns it into the
// command's error text. Called from a synchronous command (on the main thread), both run the
// step in place. A dialog owned by the calling window needs neither: set the
// request's owner to the invocation's window and call the dialog service from the task.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "app_api/app_handle.hpp"

namespace qv {

namespace detail {

template <class F, class Runner>
auto run_and_wait(Runner&& runner, F&& step) -> std::invoke_result_t<F&> {
    using Value = std::invoke_result_t<F&>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Value>) {
        runner([&] {
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Value> value;
        runner([&] {
            try {
                value.emplace(step());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
}

}  // namespace detail

template <class F>
auto blocking(AppHandle& app, F&& step) -> std::invoke_result_t<F&> {
    return detail::run_and_wait([&app](std::function<void()> s) { app.run_blocking(std::move(s)); },
                                std::forward<F>(step));
}

template <class F>
auto on_main(AppHandle& app, F&& step) -> std::invoke_result_t<F&> {
    return detail::run_and_wait([&app](std::function<void()> s) { app.run_on_main(std::move(s)); },
                                std::forward<F>(step));
}

}  // namespace qv
