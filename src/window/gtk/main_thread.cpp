#include "gtk/main_thread.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include <glib.h>

namespace shell::gtk {
namespace {

struct Posted {
    std::function<void()> fn;
    std::uint64_t number = 0;
    guint source = 0;
};

std::atomic<std::thread::id> main_thread_id;
// Posted functions not yet run, in the order they came, so that closing the loop can run them.
std::mutex posting_mutex;
bool loop_closed = false;
std::uint64_t next_number = 0;
std::map<std::uint64_t, Posted*> waiting;

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<Posted*>(data);
    {
        std::lock_guard lock(posting_mutex);
        waiting.erase(posted->number);
    }
    posted->fn();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

void remember_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool is_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

bool post_to_main(std::function<void()> fn) {
    {
        std::lock_guard lock(posting_mutex);
        if (loop_closed) {
            // Kept, never run: what it holds (page replies, GTK objects) must not be released
            // off the main thread, and the process is about to end.
            new std::function<void()>(std::move(fn));
            return false;
        }
        if (!is_main_thread()) {
            // Worker threads always queue on the default context: g_main_context_invoke
            // would run the function on the worker itself while the loop is not iterating.
            auto* posted = new Posted{std::move(fn), next_number++, 0};
            posted->source = g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_posted);
            waiting.emplace(posted->number, posted);
            return true;
        }
    }
    fn();
    return true;
}

void close_main_loop() {
    std::map<std::uint64_t, Posted*> left;
    {
        std::lock_guard lock(posting_mutex);
        loop_closed = true;
        left.swap(waiting);
    }
    // Whoever waits for one of these gets its answer.
    for (auto& [number, posted] : left) {
        posted->fn();
        g_source_remove(posted->source);
    }
}

bool main_loop_closed() {
    std::lock_guard lock(posting_mutex);
    return loop_closed;
}

}  // namespace shell::gtk
