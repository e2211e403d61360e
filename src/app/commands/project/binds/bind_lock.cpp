/*
 * Hands out one mutex per key and wraps it in lock objects that hold it for their lifetime. Bind
 * locks are keyed by folder and bind id, listing locks by folder alone. The two kinds live in
 * separate registries, so a listing can hold its own lock and still take a bind's.
 */
#include "commands/project/binds/bind_lock.hpp"

#include <map>
#include <utility>

#include "app_fsm/active_state.hpp"

namespace commands::project::binds {
namespace {

// Mutexes by key. A project has few binds, so they are kept for the life of the process rather
// than counted out.
template <class Key>
class MutexRegistry {
public:
    // `mutex_` guards only the map lookup and is released before the caller waits on the returned
    // mutex, so waiting for one bind does not hold up requests for others.
    std::shared_ptr<std::mutex> get(const Key& key) {
        std::lock_guard lock(mutex_);
        auto& slot = mutexes_[key];
        if (!slot) slot = std::make_shared<std::mutex>();
        return slot;
    }

private:
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<std::mutex>> mutexes_;
};

std::shared_ptr<std::mutex> bind_mutex(std::string_view project_folder, std::string_view bind_id) {
    static MutexRegistry<std::pair<std::string, std::string>> registry;
    return registry.get({std::string(project_folder), std::string(bind_id)});
}

std::shared_ptr<std::mutex> listing_mutex(std::string_view project_folder) {
    static MutexRegistry<std::string> registry;
    return registry.get(std::string(project_folder));
}

}  // namespace

// Relies on the member order: `mutex_` is set before `held_` locks it, and on destruction `held_`
// unlocks before the pointer is let go.
BindLock::BindLock(std::string_view project_folder, std::string_view bind_id)
    : mutex_(bind_mutex(project_folder, bind_id)), held_(*mutex_) {}

BindListingLock::BindListingLock(std::string_view project_folder)
    : mutex_(listing_mutex(project_folder)), held_(*mutex_) {}

// Returns a copy, so the path's lock is not held while the caller waits for a bind lock or the
// broker.
std::string active_project_folder(const shell::AppHandle& app) {
    auto active = app.try_state<app_fsm::ActiveProjectPath>();
    if (!active) return {};
    auto held = active->path.lock();
    // Dereferenced in turn: the lock result, the guard, the optional path. A failed lock counts as
    // no open project.
    if (!held || !**held) return {};
    return ***held;
}

}  // namespace commands::project::binds
