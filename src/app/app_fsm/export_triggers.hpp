// The automatic exports started by machine changes: the exporters implement this and are
// managed under this type. Without one, entering Closing exports nothing.
#pragma once
#include <chrono>
#include <string_view>

namespace app_fsm {

class ExportTriggers {
public:
    virtual ~ExportTriggers() = default;
    // Starts the export runs of the trigger ("on_exit", "on_save") on tasks of their own and
    // returns at once.
    virtual void trigger(std::string_view trigger) = 0;
    // Waits up to `limit` for the runs started so far; true when all have ended.
    virtual bool wait_for_runs(std::chrono::milliseconds limit) = 0;
};

}  // namespace app_fsm
