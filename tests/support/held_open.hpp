// Holds every open of one file until the test lets it through, so a test can look at what a
// reader leaves free, or what piles up, while the reader is in the middle of its read (the
// kernel's open-permission events; watching needs root, as the suites run in CI).
#pragma once
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace test_support {

class HeldOpen {
public:
    explicit HeldOpen(const std::filesystem::path& file);
    ~HeldOpen();  // every open waiting or to come goes through
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    // False when the file cannot be watched here (then nothing is held).
    bool watching() const { return group_ >= 0; }
    // Some reader is waiting in its open of the file.
    bool holding() const;
    // How many readers are waiting in their opens of the file.
    std::size_t waiting() const;
    // Lets the open that has waited longest through; later ones are held again.
    void let_one_through();

private:
    int group_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::deque<int> held_;  // the events' descriptors, oldest first
    std::thread thread_;
};

}  // namespace test_support
