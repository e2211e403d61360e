// A task channel that keeps every message, as compact JSON text, for tests of background jobs.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "background/task_channel.hpp"
#include "json/write.hpp"

namespace test_support {

class RecordingTaskChannel final : public background::TaskChannel {
public:
    Result<void> send(const json::Value& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(json::to_compact(message));
        return {};
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace test_support
