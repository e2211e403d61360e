// Waiting for a condition instead of for a fixed time: a loaded machine only makes it slower.
#pragma once
#include <chrono>
#include <thread>

namespace test_support {

// Polls `condition` until it holds (true) or `limit` has passed (false, after a last look).
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(interval);
    }
    return condition();
}

}  // namespace test_support
