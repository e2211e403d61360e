#pragma once
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace shell::gtk {

// GTK and WebKit may only be touched on the thread that runs the GTK loop.
void remember_main_thread();
bool is_main_thread();
// Queues the function on the GTK loop (runs it at once on the main thread).
void post_to_main(std::function<void()> fn);

// Runs the function on the main thread and waits for its result.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_to_main([promise, fn = std::move(fn)]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
            promise->set_value();
        } else {
            promise->set_value(fn());
        }
    });
    return future.get();
}

}  // namespace shell::gtk
