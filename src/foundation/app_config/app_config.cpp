/*
 * Keeps start-up times in write-once cells and converts a clock reading to Unix milliseconds. A
 * cell goes from empty through being written to full, so a reader gets either nothing or the
 * finished value.
 */
#include "app_config/app_config.hpp"

namespace app_config {

SetOnceMillis BOOT_TIME_MS;
SetOnceMillis CORE_READY_TIME_MS;

bool SetOnceMillis::set(std::uint64_t value) {
    int expected = 0;
    // Only the one thread that swaps 0 for 1 goes on to write value_.
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
    value_ = value;
    // Pairs with the acquire load in get: whoever sees 2 also sees value_.
    state_.store(2, std::memory_order_release);
    return true;
}

std::optional<std::uint64_t> SetOnceMillis::get() const {
    if (state_.load(std::memory_order_acquire) != 2) return std::nullopt;
    return value_;
}

Result<std::uint64_t> millis_since_epoch(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) return err("Time went backwards");
    // Whole milliseconds; the sub-millisecond rest is dropped.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace app_config
