/*
 * Keeps opens of one file blocked in the kernel by means of fanotify permission events. A thread
 * polls the group and queues the descriptor of each event; the opener stays blocked until answer()
 * writes FAN_ALLOW for that descriptor. The thread and the test's calls share the queue under the
 * mutex, and the destructor stops the thread before it answers what is left.
 */
#include "support/held_open.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace test_support {

namespace {

// The kernel finds the waiting open by the event's descriptor, so that is closed only after the
// reply.
void answer(int group, int event_fd) {
    fanotify_response response{event_fd, FAN_ALLOW};
    (void)::write(group, &response, sizeof response);
    ::close(event_fd);
}

}  // namespace

HeldOpen::HeldOpen(const std::filesystem::path& file) {
    group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (group_ < 0) return;
    if (::fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(group_);
        group_ = -1;
        return;
    }
    thread_ = std::thread([this] {
        while (true) {
            pollfd ready[2] = {{group_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) continue;
            // Looked at before the group, so the thread ends even while further opens are pending.
            if (ready[1].revents != 0) return;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = ::read(group_, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard lock(mutex_);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            // One read may bring several events.
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left))
                held_.push_back(event->fd);
        }
    });
}

bool HeldOpen::holding() const {
    std::lock_guard lock(mutex_);
    return !held_.empty();
}

std::size_t HeldOpen::waiting() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void HeldOpen::let_one_through() {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return;
    answer(group_, held_.front());
    held_.pop_front();
}

HeldOpen::~HeldOpen() {
    if (group_ < 0) return;
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    for (int event_fd : held_) answer(group_, event_fd);
    // Closing the group lets through whatever came after.
    ::close(group_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

}  // namespace test_support
