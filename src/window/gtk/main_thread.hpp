// The GTK loop's thread: the one that may touch GTK and WebKit.
#pragma once
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "util/result.hpp"

namespace shell::gtk {

// GTK and WebKit may only be touched on the thread that runs the GTK loop.
void remember_main_thread();
bool is_main_thread();
// Queues the function on the GTK loop (runs it at once on the main thread). Once the loop
// has closed nothing runs any more and the answer is false.
bool post_to_main(std::function<void()> fn);
// Ends the posting, on the main thread: what was queued before runs now; what comes later
// is never run.
void close_main_loop();
bool main_loop_closed();

// Runs the function on the main thread and waits for its result; once the loop has closed
// it answers an error without waiting.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (main_loop_closed()) return R(err("the window is closed"));
    if (is_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    const bool posted = post_to_main([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    if (!posted) return R(err("the window is closed"));
    return future.get();
}

}  // namespace shell::gtk
