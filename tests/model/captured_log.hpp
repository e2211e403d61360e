// Captures the adapter's log lines (standard error while no LogManager runs).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vrt_test {

class CapturedLog {
public:
    CapturedLog() { testing::internal::CaptureStderr(); }
    ~CapturedLog() {
        if (!taken_) testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> lines() {
        taken_ = true;
        std::istringstream in(testing::internal::GetCapturedStderr());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    bool taken_ = false;
};

}  // namespace vrt_test
