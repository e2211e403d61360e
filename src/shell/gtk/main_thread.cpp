#include "shell/gtk/main_thread.hpp"

#include <atomic>

#include <glib.h>

namespace shell::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_posted(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void remember_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool is_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return;
    }
    // Worker threads always queue on the default context: g_main_context_invoke
    // would run the function on the worker itself while the loop is not iterating.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

}  // namespace shell::gtk
