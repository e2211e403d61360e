#include "support/fifo_rescue.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace test_support {

FifoRescue::FifoRescue(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!done_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
            // Opening the write end without waiting succeeds only while a reader is blocked on
            // it; closing it at once gives that reader the end of the file.
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
}

FifoRescue::~FifoRescue() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
}

}  // namespace test_support
