// The list of recently opened projects, kept in the application data folder.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "runtime/guarded.hpp"
#include "util/result.hpp"

namespace shell {
class AppHandle;
}

namespace recent_projects {

inline constexpr const char* FILE_NAME = "recent_projects.json";
// What a malformed list file is renamed to before it is overwritten.
inline constexpr const char* SET_ASIDE_SUFFIX = ".bad";
inline constexpr std::size_t MAX_ENTRIES = 10;

struct RecentProject {
    std::string name;
    std::string path;
    std::optional<std::string> last_node_id;

    json::Value to_json() const;
    bool operator==(const RecentProject&) const = default;
};

// An object with "name", "path" and an optional "last_node_id" (a key given
// twice is an error), or the array [name, path, last_node_id].
::json::Status json_read(::json::Deserializer& de, RecentProject& entry);

// The list as it lives in memory, newest first.
struct RecentList {
    std::vector<RecentProject> entries;
    // The file on disk could not be read as a list: keep it aside before the
    // next save replaces it.
    bool set_aside_before_save = false;
};

// The managed list behind its own lock.
class RecentProjectsState {
public:
    // Runs fn with the list locked. A holder that failed inside leaves the lock
    // unusable: later calls answer "poisoned lock: another task failed inside".
    Result<void> with_list(const std::function<void(RecentList&)>& fn);

private:
    runtime::Guarded<RecentList> list_;
};

// What loading the file found.
struct LoadedList {
    std::vector<RecentProject> entries;
    bool malformed = false;  // a file was there but did not read as a list
};

Result<std::filesystem::path> get_recent_projects_path(const shell::AppHandle& app);
LoadedList load_recent_projects(const shell::AppHandle& app);
// Writes the list in its pretty form; failures are dropped.
void save_recent_projects(const shell::AppHandle& app, RecentList& list);
// The list file's exact text.
std::string serialize_list(const std::vector<RecentProject>& entries);
// Parses the whole file text; the error is the reader's text.
Result<std::vector<RecentProject>> parse_list(const std::string& text);

// The command bodies.
Result<void> add_to_recent(const shell::AppHandle& app, const std::string& name, const std::string& path,
                           RecentProjectsState& state);
Result<void> update_recent_node(const shell::AppHandle& app, const std::string& path, const std::string& node_id,
                                RecentProjectsState& state);
Result<std::vector<RecentProject>> get_recent_projects(RecentProjectsState& state);

// The start-up task: replaces the managed list with the file's content.
void restore_recent_projects(const shell::AppHandle& app, RecentProjectsState& state);

// True when the path (after an optional "file://") lies in the temporary folder.
bool is_inside_temp_dir(const std::string& path, const std::filesystem::path& temp_dir);

}  // namespace recent_projects
