// What a command body running in a task uses to place its steps:
//   blocking(app, step)  runs step on the pool for blocking work and waits for its value;
//   on_main(app, step)   runs step on the main thread between its other work and waits for
//                        its value (while a synchronous command runs, the step waits for it).
// An exception that ends a step is thrown again in the task; the dispatch turns it into the
// command's error text. Called from a synchronous command (on the main thread), both run the
// step in place. A dialog owned by the calling window needs neither: set the
// request's owner to the invocation's window and call the dialog service from the task.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "app_api/app_handle.hpp"
#include "runtime/run_and_wait.hpp"

namespace qv {

template <class F>
auto blocking(AppHandle& app, F&& step) -> std::invoke_result_t<F&> {
    return run_and_wait([&app](std::function<void()> s) { app.run_blocking(std::move(s)); },
                        std::forward<F>(step));
}

template <class F>
auto on_main(AppHandle& app, F&& step) -> std::invoke_result_t<F&> {
    return run_and_wait([&app](std::function<void()> s) { app.run_on_main(std::move(s)); },
                        std::forward<F>(step));
}

}  // namespace qv
