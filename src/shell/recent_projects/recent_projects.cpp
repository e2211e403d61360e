/*
 * Keeps the list of recent projects in memory and mirrors it to a JSON file in the application
 * data folder. Start-up loads the file into the managed state; later each change edits the list
 * under its lock and writes the whole file again before letting go. Paths are the identity of an
 * entry, so both changing commands bring theirs to the same listed form before comparing. A file
 * that exists but cannot be read is only flagged on loading, and the first save after that moves
 * it aside.
 */
#include "recent_projects/recent_projects.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "json/read.hpp"
#include "json/value.hpp"
#include "shell/app_handle.hpp"
#include "util/atomic_write.hpp"
#include "util/normal_path.hpp"

namespace recent_projects {
namespace fs = std::filesystem;

json::Value RecentProject::to_json() const {
    json::Value out = json::Value::object();
    out["name"] = name;
    out["path"] = path;
    // A missing node is written as an explicit null, so each saved entry has the same three keys.
    out["last_node_id"] = last_node_id ? json::Value(*last_node_id) : json::Value(nullptr);
    return out;
}

::json::Status json_read(::json::Deserializer& de, RecentProject& entry) {
    return ::json::read_struct(de, "RecentProject",
                               {::json::field("name", entry.name), ::json::field("path", entry.path),
                                ::json::field("last_node_id", entry.last_node_id)});
}

Result<void> RecentProjectsState::with_list(const std::function<void(RecentList&)>& fn) {
    return list_.with([&fn](RecentList& list) { fn(list); });
}

Result<fs::path> get_recent_projects_path(const shell::AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / FILE_NAME;
}

Result<std::vector<RecentProject>> parse_list(const std::string& text) {
    return ::json::from_text<std::vector<RecentProject>>(text);
}

std::string serialize_list(const std::vector<RecentProject>& entries) {
    json::Value array = json::Value::array();
    for (const auto& entry : entries) array.push_back(entry.to_json());
    // Invalid UTF-8 in a name or path is written as a replacement character. The strict handler
    // would throw here, inside the locked list, and leave that lock unusable.
    return array.dump(2, ' ', false, json::Value::error_handler_t::replace);
}

LoadedList load_recent_projects(const shell::AppHandle& app) {
    LoadedList loaded;
    auto path = get_recent_projects_path(app);
    // An unknown data folder or an absent file means an empty list, not a malformed one, so the
    // next save has nothing to set aside.
    if (!path) return loaded;
    std::error_code ec;
    if (!fs::exists(*path, ec)) return loaded;
    std::ifstream in(*path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that does not open ends up the same as text that does not parse: both are reported as
    // malformed.
    auto entries = in.bad() || !in.is_open() ? Result<std::vector<RecentProject>>(err("unreadable")) : parse_list(text);
    if (!entries) {
        loaded.malformed = true;
        return loaded;
    }
    loaded.entries = std::move(*entries);
    return loaded;
}

// Both commands call this from inside with_list, which keeps two saves from overlapping and guards
// the flag changed below.
void save_recent_projects(const shell::AppHandle& app, RecentList& list) {
    auto path = get_recent_projects_path(app);
    if (!path) return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (list.set_aside_before_save) {
        // The file did not read as a list: keep it for the user instead of
        // overwriting what may be a hand-edited list.
        fs::path aside = *path;
        // += appends to the file name without a separator, giving "recent_projects.json.bad" in
        // the same folder.
        aside += SET_ASIDE_SUFFIX;
        fs::rename(*path, aside, ec);
        // Cleared so that the next save does not move aside the good file written below.
        list.set_aside_before_save = false;
    }
    (void)util::write_file_atomic(*path, serialize_list(list.entries));
}

namespace {
constexpr std::string_view FILE_SCHEME = "file://";
}  // namespace

bool is_inside_temp_dir(const std::string& path, const fs::path& temp_dir) {
    std::string_view test = path;
    if (test.starts_with(FILE_SCHEME)) test.remove_prefix(FILE_SCHEME.size());
    // Trailing separators go, so "/tmp/" compares as "/tmp", but a lone "/" stays. This is a
    // comparison of text only, so the caller should pass a normal path.
    std::string temp = temp_dir.string();
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    // An empty prefix would match every path.
    if (temp.empty()) return false;
    if (!test.starts_with(temp)) return false;
    // A folder "/tmpfiles" is not inside "/tmp": the prefix must end at a separator.
    return test.size() == temp.size() || test[temp.size()] == '/' || temp == "/";
}

namespace {

// Each project once, by its absolute normal path: a relative path would name another folder
// from the next working folder, and "a/./b", "a/b/" or "file://a/b" would list "a/b" twice.
std::string normal_path(const std::string& given) {
    std::string_view bare = given;
    if (bare.starts_with(FILE_SCHEME)) bare.remove_prefix(FILE_SCHEME.size());
    return util::absolute_normal_path(std::string(bare));
}

// The same with its links resolved while it exists: a link to "a/b" is "a/b" too.
std::string listed_path(const std::string& given) {
    const std::string path = normal_path(given);
    std::error_code ec;
    // canonical fails when the folder no longer exists; the normal path then still serves as the
    // key.
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

}  // namespace

Result<void> add_to_recent(const shell::AppHandle& app, const std::string& name, const std::string& given,
                           RecentProjectsState& state) {
    // Projects in the temporary folder are skipped and the call still succeeds. Links are left
    // unresolved here because the temporary folder's own path is not resolved either.
    if (auto temp = app.temp_dir(); temp && is_inside_temp_dir(normal_path(given), *temp)) return {};
    // Resolved before the lock is taken, so slow file access for links does not hold up other
    // users of the list.
    const std::string path = listed_path(given);
    return state.with_list([&](RecentList& list) {
        // Reopening a project replaces its entry, so its last node must be saved before the erase
        // below.
        std::optional<std::string> last_node;
        for (const auto& entry : list.entries) {
            if (entry.path == path) {
                last_node = entry.last_node_id;
                break;
            }
        }
        std::erase_if(list.entries, [&](const RecentProject& entry) { return entry.path == path; });
        list.entries.insert(list.entries.begin(), RecentProject{name, path, last_node});
        // The newest entry is at the front, so the cut drops the oldest: adding to ten other
        // projects makes eleven, and the last one goes.
        if (list.entries.size() > MAX_ENTRIES) list.entries.resize(MAX_ENTRIES);
        save_recent_projects(app, list);
    });
}

Result<void> update_recent_node(const shell::AppHandle& app, const std::string& given, const std::string& node_id,
                                RecentProjectsState& state) {
    const std::string path = listed_path(given);
    return state.with_list([&](RecentList& list) {
        // The entry keeps its place, as only opening a project moves it to the front. An unknown
        // path changes nothing, writes nothing and still counts as success.
        for (auto& entry : list.entries) {
            if (entry.path == path) {
                entry.last_node_id = node_id;
                save_recent_projects(app, list);
                return;
            }
        }
    });
}

Result<std::vector<RecentProject>> get_recent_projects(RecentProjectsState& state) {
    std::vector<RecentProject> copy;
    auto locked = state.with_list([&](RecentList& list) { copy = list.entries; });
    if (!locked) return std::unexpected(locked.error());
    return copy;
}

void restore_recent_projects(const shell::AppHandle& app, RecentProjectsState& state) {
    // The file is read before the lock is taken. Its entries then replace the whole list, so this
    // belongs before the first add_to_recent.
    auto loaded = load_recent_projects(app);
    (void)state.with_list([&](RecentList& list) {
        list.entries = std::move(loaded.entries);
        list.set_aside_before_save = loaded.malformed;
    });
}

}  // namespace recent_projects
