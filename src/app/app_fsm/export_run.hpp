// One automatic export run: every plan of the project whose trigger matches, one after the
// other, limited by the plan's interval and recorded in the export history. A run reports only
// through the application log.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app_fsm/export_history.hpp"

namespace app_fsm {

// The values a run works on, copied when it is started.
struct ExportRun {
    std::string trigger;      // "on_save" or "on_exit"
    std::string project_dir;  // without a leading "file://"
    std::optional<std::string> active_bind_id;
    ExportHistory history;
};

// The open project's folder as a path: the UI may hand it over as a "file://" URL.
std::string project_dir_from_active_path(std::string_view active_path);

void run_trigger_exports(const ExportRun& run);

}  // namespace app_fsm
