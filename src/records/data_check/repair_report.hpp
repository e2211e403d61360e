// The report of a project data check: one verdict per checked file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value_fwd.hpp"

namespace data_check {

// The verdict on one checked file.
struct CheckResult {
    std::string file;
    std::string status;  // "OK" or "ERROR"
    std::optional<std::string> details;
};

// What a data check found: one result per checked file.
struct RepairReport {
    std::uint64_t total_files = 0;
    std::uint64_t issues_found = 0;
    std::uint64_t fixed_files = 0;
    std::vector<CheckResult> results;

    json::Value to_value() const;
};

}  // namespace data_check
