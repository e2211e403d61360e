// Opening the statistics database at start-up.
#pragma once
#include "shell/app_handle.hpp"
#include "writing_rhythm/manager.hpp"

namespace app {

// The start-up task that opens "statistics.db" in the application data directory for the
// writing-rhythm manager. A failure is logged; the application runs on without statistics.
void init_statistics_database(shell::AppHandle& app, writing_rhythm::WritingRhythmManager& manager);

}  // namespace app
