// The one way a thread hands a step to another and waits for it: run_and_wait(post, step)
// gives post a piece of work that runs step, waits until that work has run, and answers
// step's value or throws again what step threw. post may run the work at once, on another
// thread, or throw when it cannot take it (then step never runs and that error is thrown).
// The main queue, the pool for blocking work and the typed steps of runtime/steps.hpp all
// wait through it.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace qv {

template <class Post, class F>
auto run_and_wait(Post&& post, F&& step) -> std::invoke_result_t<F&> {
    using Value = std::invoke_result_t<F&>;
    auto done = std::make_shared<std::promise<Value>>();
    auto finished = done->get_future();
    std::function<void()> work = [&step, done] {
        try {
            if constexpr (std::is_void_v<Value>) {
                step();
                done->set_value();
            } else {
                done->set_value(step());
            }
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    };
    std::forward<Post>(post)(std::move(work));
    return finished.get();
}

}  // namespace qv
