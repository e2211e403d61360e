// The moments of the process start-up (boot, core ready), each taken once.
#pragma once
#include "util/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace app_config {

// A process-wide cell that takes its value once; later sets are ignored.
class SetOnceMillis {
public:
    // True when this call stored the value.
    bool set(std::uint64_t value);
    std::optional<std::uint64_t> get() const;

private:
    std::atomic<int> state_{0};  // 0 empty, 1 being written, 2 full
    std::uint64_t value_{0};
};

// Start of main, milliseconds since the Unix epoch.
extern SetOnceMillis BOOT_TIME_MS;
// End of the GUI setup step, milliseconds since the Unix epoch.
extern SetOnceMillis CORE_READY_TIME_MS;

// Milliseconds since the Unix epoch; "Time went backwards" for a clock before it.
Result<std::uint64_t> millis_since_epoch(std::chrono::system_clock::time_point now);

// The status of a process that cannot go on (a clock before the epoch).
inline constexpr int FATAL_EXIT_STATUS = 101;

}  // namespace app_config
