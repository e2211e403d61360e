#pragma once
#include <atomic>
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

}  // namespace app_config
