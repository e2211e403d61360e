/*
 * Turns inotify events into a list of changed entries. Adding a folder or file stores its path
 * under the watch descriptor the kernel returns; changes() drains the non-blocking queue and looks
 * up each event's descriptor in those two maps. One mutex guards the maps and the read buffer.
 */
#include "util/folder_watch.hpp"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

namespace util {

namespace {

// IN_ONLYDIR is a condition rather than an event: adding anything but a folder fails.
constexpr uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), buffer_(64 * 1024) {}

bool FolderWatch::add(const std::filesystem::path& folder, bool through_link) {
    if (!fd_.valid()) return false;
    const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), WATCHED | (through_link ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) return false;
    std::lock_guard held(mutex_);
    // A folder added twice gets the same descriptor, so the later path replaces the earlier.
    folders_[wd] = folder;
    return true;
}

bool FolderWatch::add_file(const std::filesystem::path& file) {
    if (!fd_.valid()) return false;
    const int wd =
        ::inotify_add_watch(fd_.get(), file.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    std::lock_guard held(mutex_);
    files_[wd] = file;
    return true;
}

std::optional<std::vector<FolderWatch::Change>> FolderWatch::changes() {
    if (!fd_.valid()) return std::nullopt;
    std::lock_guard held(mutex_);
    std::vector<Change> out;
    char* const buffer = buffer_.data();
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        // The queue is empty: the normal way out.
        if (n < 0 && errno == EAGAIN) return out;
        if (n <= 0) return std::nullopt;
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // A record is the header plus event.len bytes of padded name; the next starts right
            // after.
            at += static_cast<ssize_t>(sizeof event + event.len);
            // Events were lost, so the partial list is dropped rather than passed off as complete.
            if (event.mask & IN_Q_OVERFLOW) return std::nullopt;
            if (auto file = files_.find(event.wd); file != files_.end()) {
                out.push_back({file->second.parent_path(), file->second.filename().string(), false});
                if (event.mask & IN_IGNORED) files_.erase(file);
                continue;
            }
            auto folder = folders_.find(event.wd);
            if (folder == folders_.end()) continue;
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                // One removal can show up twice, through IN_DELETE_SELF and then IN_IGNORED.
                out.push_back({folder->second, {}, true});
                continue;
            }
            out.push_back(
                {folder->second, event.len ? std::string(name) : std::string(), (event.mask & IN_ISDIR) != 0});
        }
    }
}

}  // namespace util
