// Editing sessions the web UI opens and closes.
#pragma once
#include <cstdint>
#include <string_view>

#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace statistics_db::sessions {

// Times the database cannot date (in_datable_years) are refused: one such session would
// spoil every later sum of session times.
// Opens a session of the project (made, created at start_ms, when missing); its id.
Result<std::int64_t> open_session(const Pool& pool, std::string_view project_id, std::int64_t start_ms);

// Sets the session's end and adds the focused seconds; an unknown id changes nothing.
Result<void> close_session(const Pool& pool, std::int64_t session_id, std::int64_t end_ms, std::int32_t focus_secs);

}  // namespace statistics_db::sessions
