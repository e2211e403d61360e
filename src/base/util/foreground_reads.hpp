// Reads the writer waits for (a search): work done ahead on the writer's behalf steps aside while
// one runs, so that it shares no disk or CPU with it.
#pragma once
#include <atomic>

namespace util {

inline std::atomic<int> foreground_reads{0};

// Held for the whole of such a read.
class ForegroundRead {
public:
    ForegroundRead() { ++foreground_reads; }
    ~ForegroundRead() { --foreground_reads; }
    ForegroundRead(const ForegroundRead&) = delete;
    ForegroundRead& operator=(const ForegroundRead&) = delete;
};

inline bool foreground_read_running() { return foreground_reads.load(std::memory_order_relaxed) > 0; }

}  // namespace util
