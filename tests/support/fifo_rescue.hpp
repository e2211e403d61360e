// For a test of a reader that must never wait on a FIFO: while a rescue is alive, a reader
// that did block on the FIFO is handed an end of file now and then, so a faulty reader makes
// the test fail on its answer instead of hanging the suite.
#pragma once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace test_support {

class FifoRescue {
public:
    explicit FifoRescue(std::filesystem::path fifo);
    ~FifoRescue();
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

private:
    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace test_support
