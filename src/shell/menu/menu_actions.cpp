/*
 * Carries out native menu items by matching the item's id and running one action. Many actions
 * only send the page an event; others open a path or address, place the window or show a dialog.
 * Work that must wait for the user runs in a spawned task or in the dialog's answer, and both hold
 * the application weakly. The removal of temporary data first checks who owns the folders, then
 * finds projects whose lock is held, and only then deletes around them; that order is what
 * protects open projects and foreign files.
 */
#include "menu/menu_actions.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "ipc/events.hpp"
#include "json/error.hpp"
#include "json/value.hpp"
#include "logging/log.hpp"
#include "menu/lang_state.hpp"
#include "menu/menu_bar.hpp"
#include "recent_projects/recent_projects.hpp"
#include "text/utf8.hpp"
#include "util/os_error.hpp"
#include "window_state/layout_template.hpp"

namespace menu {
namespace fs = std::filesystem;
using log_codes::LogCode;

namespace {

// Emission failures change nothing for the user: the UI is simply not there.
void emit(shell::AppHandle& app, std::string_view event, const json::Value& payload = nullptr) {
    (void)app.emit(event, payload);
}

// A chosen path as the UI receives it: its bytes, malformed UTF-8 replaced.
json::Value path_text(const fs::path& path) { return json::Value(text::utf8::lossy(path.string())); }

// The texts of one dialog in one language. ok and cancel are either both set, for a question, or
// both null, for a plain message.
struct DialogTexts {
    const char* title;
    const char* message;
    const char* ok;
    const char* cancel;
};

constexpr DialogTexts CLEAR_TEMP_EN = {
    "Clear Temporary Data", "Are you sure you want to clear all replicated asset files from the temporary directory?",
    "Delete", "Cancel"};
constexpr DialogTexts CLEAR_TEMP_JA = {
    "一時データの削除", "一時フォルダに保存されたアセットの複製データをすべて削除しますか？", "削除", "キャンセル"};
constexpr DialogTexts CLEAR_ALL_EN = {
    "Clear Data & Restart",
    "Are you sure you want to clear all settings, cache, and temporary data?\n\nWarning: The app will restart "
    "automatically. Please ensure your work is saved to avoid any unexpected issues.",
    "Clear and Restart", "Cancel"};
constexpr DialogTexts CLEAR_ALL_JA = {
    "データの消去と再起動",
    "設定、キャッシュ、およびすべての一時データを消去しますか？\n\n注意：実行するとアプリが自動的に再起動されます。"
    "予期せぬ不具合を防ぐため、重要な作業が保存されていることを確認してください。",
    "消去して再起動", "キャンセル"};
// Shown instead of the question while no orderly exit can carry the restart.
constexpr DialogTexts CLEAR_ALL_REFUSED_EN = {
    "Clear Data & Restart",
    "Clear All Data is not available yet: it must restart the app through its orderly exit (saving your work, "
    "writing out the logs and releasing the project lock), and this version cannot do that yet. Nothing was "
    "cleared.",
    nullptr, nullptr};
constexpr DialogTexts CLEAR_ALL_REFUSED_JA = {
    "データの消去と再起動",
    "「すべてのデータを消去」はまだ使えません。作業の保存、ログの書き出し、プロジェクトのロック解除を行う正規の終了処理"
    "を"
    "経て再起動する必要がありますが、このバージョンにはまだその終了処理がありません。何も消去していません。",
    nullptr, nullptr};

// A null ok leaves the dialog's buttons unset, which is how the refusal texts become a message
// without a choice.
shell::MessageDialog dialog_of(const DialogTexts& texts) {
    shell::MessageDialog dialog;
    dialog.title = texts.title;
    dialog.text = texts.message;
    if (texts.ok) dialog.buttons = shell::DialogButtons{texts.ok, texts.cancel};
    return dialog;
}

// The language is read at each call, so a dialog follows a language change made since the menu was
// built. The result refers to one of the arguments, so callers pass the constants above, which
// outlive any dialog.
const DialogTexts& pick(const shell::AppHandle& app, const DialogTexts& en, const DialogTexts& ja) {
    return is_japanese(current_language(app)) ? ja : en;
}

// Runs fn with the application on a worker, if it still exists by then.
template <class F>
void in_task(shell::AppHandle& app, F fn) {
    // A weak reference keeps a queued task from prolonging the application's life. The application
    // must be owned by a shared_ptr, or the lock fails and fn never runs.
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.spawn([weak, fn = std::move(fn)]() mutable {
        if (auto locked = weak.lock()) fn(*locked);
    });
}

// The answer of a question, delivered with the application if it still exists.
template <class F>
shell::DialogAnswer with_app(shell::AppHandle& app, F fn) {
    // The answer may come long after this function has returned, so it must not capture the app
    // reference itself. A declined question returns before the application is even looked up.
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    return [weak, fn = std::move(fn)](bool confirmed) mutable {
        if (!confirmed) return;
        if (auto locked = weak.lock()) fn(*locked);
    };
}

// The file dialogs block their task, never the UI thread.
void new_project(shell::AppHandle& app) {
    in_task(app, [](shell::AppHandle& a) {
        shell::FileDialog dialog;
        dialog.kind = shell::FileDialogKind::OpenFolder;
        dialog.title = is_japanese(current_language(a)) ? "新規プロジェクトを作るフォルダーを選択"
                                                        : "Choose the Folder for the New Project";
        // Opened on its recent files the dialog could not take a typed path: home instead.
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') dialog.directory = fs::path(home);
        // A failed dialog and one closed without a choice end alike: no event is sent. The folder
        // itself is not touched here; the page receives only its path.
        auto chosen = a.pick_paths(std::move(dialog));
        if (chosen && !chosen->empty()) emit(a, ipc::events::NEW_PROJECT_REQUEST, path_text(chosen->front()));
    });
}

// Works like new_project but picks a file and leaves the starting directory unset. Loading is left
// to whoever receives the event.
void open_project(shell::AppHandle& app) {
    in_task(app, [](shell::AppHandle& a) {
        shell::FileDialog dialog;
        dialog.kind = shell::FileDialogKind::OpenFile;
        dialog.filters.push_back({"Ostrel Vivividi Project", {"zarn"}});
        auto chosen = a.pick_paths(std::move(dialog));
        if (chosen && !chosen->empty()) emit(a, ipc::events::LOAD_PROJECT, path_text(chosen->front()));
    });
}

// Digits with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> read_index(std::string_view text) {
    // Only one sign is dropped: "+3" gives 3, while "++3" and "-1" fail the digit check below.
    if (text.starts_with('+')) text.remove_prefix(1);
    // The empty test is needed because all_of is true for an empty range, so "" and "+" would
    // otherwise pass as digits.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches numbers made of digits that are too large: 18446744073709551615 is accepted,
    // 18446744073709551616 is out of range and gives nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The entry at that position of the list as it is now, not as the menu showed it.
void open_recent(shell::AppHandle& app, std::string_view number) {
    auto index = read_index(number);
    auto state = app.try_state<recent_projects::RecentProjectsState>();
    if (!index || !state) return;
    std::optional<std::string> path;
    // The path is copied out so that the event goes out after with_list has returned, not from
    // inside its callback. An index past the end leaves path empty: with two entries, 1 is the
    // last that opens something and 2 does nothing.
    auto looked = state->with_list([&](recent_projects::RecentList& list) {
        if (*index < list.entries.size()) path = list.entries[*index].path;
    });
    if (looked && path) emit(app, ipc::events::LOAD_PROJECT, json::Value(*path));
}

void place_window(shell::AppHandle& app, window_state::LayoutTemplate layout) {
    if (auto window = app.window(shell::MAIN_WINDOW_LABEL)) window_state::apply_template(*window, layout);
}

void open_address(shell::AppHandle& app, const std::string& url) { (void)app.open_url(url); }

WebAddresses web_addresses(const shell::AppHandle& app) {
    // A managed WebAddresses replaces both defaults together; its fields are not merged with them
    // one by one.
    if (auto configured = app.try_state<WebAddresses>()) return *configured;
    return WebAddresses{};
}

void show_system_log(shell::AppHandle& app) {
    if (auto dir = app.app_log_dir()) (void)app.open_path(*dir);
}

void open_data_folder(shell::AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) {
        logging::error(LogCode::AppFolderOpenFailed, "Could not resolve app data directory");
        return;
    }
    if (auto opened = app.open_path(*dir); !opened)
        logging::error(LogCode::AppFolderOpenFailed, "Failed to open app data folder: " + opened.error());
}

void ask_clear_temp_data(shell::AppHandle& app) {
    app.show_confirm_dialog(dialog_of(pick(app, CLEAR_TEMP_EN, CLEAR_TEMP_JA)),
                            with_app(app, [](shell::AppHandle& a) { clear_temp_data(a); }));
}

void ask_clear_all_data(shell::AppHandle& app) {
    // Both a missing state and a registered one with an empty function lead to the refusal, since
    // calling an empty std::function would throw. The answer below captures the shared pointer, so
    // the function still exists when the user confirms.
    auto restart = app.try_state<OrderlyRestart>();
    if (!restart || !restart->restart) {
        app.show_message_dialog(dialog_of(pick(app, CLEAR_ALL_REFUSED_EN, CLEAR_ALL_REFUSED_JA)));
        return;
    }
    app.show_confirm_dialog(dialog_of(pick(app, CLEAR_ALL_EN, CLEAR_ALL_JA)),
                            with_app(app, [restart](shell::AppHandle& a) {
                                // Clearing that fails for a view does not stop the restart.
                                (void)a.clear_browsing_data();
                                // Comes after the clearing because the restart ends this instance.
                                restart->restart(a);
                            }));
}

// Probes the lock by trying to take it without blocking. A file that is missing, cannot be opened
// or is a symbolic link (O_NOFOLLOW) counts as not held. An flock belongs to the open file
// description, so a lock this same process holds through another descriptor is seen as held too.
bool lock_is_held(const fs::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // errno is read before close, which could overwrite it. Only EWOULDBLOCK means somebody holds
    // the lock; other flock errors do not count.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also drops the probe's own lock
    return held;
}

// Compares whole path components, so "/t/ab" is not inside "/t/a", while a path is inside itself.
// The test is purely textual: links and ".." are not resolved, so both paths must be built from
// the same root.
bool is_inside(const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// Removes what lies in `dir` except the kept folders and the folders leading to
// them; the first failure is kept and the rest still goes.
void remove_except(const fs::path& dir, const std::vector<fs::path>& kept, std::error_code& failure) {
    std::error_code ec;
    std::vector<fs::path> children;
    // The full listing is taken before anything is deleted, because whether a running directory
    // iterator notices removals is unspecified. If listing fails, nothing in this folder is
    // removed.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) {
        if (!failure) failure = ec;
        return;
    }
    // With "/t/a/b" kept, "/t/d" goes whole, "/t/a" is entered because it leads to the kept
    // folder, and inside it "/t/a/c" goes while "/t/a/b" is skipped.
    for (const auto& child : children) {
        if (std::find(kept.begin(), kept.end(), child) != kept.end()) continue;
        const bool leads_to_kept =
            std::any_of(kept.begin(), kept.end(), [&](const fs::path& k) { return is_inside(k, child); });
        // symlink_status looks at the entry itself, so the recursion does not descend through a
        // link to a folder elsewhere.
        if (leads_to_kept && fs::is_directory(fs::symlink_status(child, ec))) {
            remove_except(child, kept, failure);
            continue;
        }
        // remove_all deletes a link, not its target. An error is noted only if none came before,
        // and the loop goes on to the next child.
        fs::remove_all(child, ec);
        if (ec && !failure) failure = ec;
    }
}

}  // namespace

// Only builds the path; the folder may not exist. Callers must handle the error of an unavailable
// temporary directory.
Result<fs::path> temp_data_folder(const shell::AppHandle& app) {
    auto temp = app.temp_dir();
    if (!temp) return std::unexpected(temp.error());
    return *temp / "ostrel" / "vivividi";
}

std::vector<fs::path> open_projects_below(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The root's own lock is tested here because the walk below reports parents of deeper locks
    // only.
    if (lock_is_held(root / ".lock")) found.push_back(root);
    // The iterator does not follow links to folders by default, and folders that may not be read
    // are skipped instead of ending the walk.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Depth 0 is an entry directly in root, so root/.lock is passed over as already tested.
        // root/p/.lock has depth 1 and, when held, adds root/p.
        if (it->path().filename() != ".lock" || it.depth() == 0) continue;
        if (it->is_regular_file(ec) && lock_is_held(it->path())) found.push_back(it->path().parent_path());
    }
    return found;
}

namespace {

// The folders below the shared temporary folder must be our own real folders: a link planted
// there, or a folder of another user, would turn the removal onto someone else's files.
std::optional<std::string> not_our_own(const fs::path& temp, const fs::path& folder) {
    fs::path at = temp;
    // Walks from the outside in, for example temp/ostrel and then temp/ostrel/vivividi, so a link
    // at the upper level is refused before the lower path is looked up through it. The temporary
    // directory itself is not checked. lstat is needed here because stat would report a link's
    // target.
    for (const auto& part : folder.lexically_relative(temp)) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return std::nullopt;  // nothing there: nothing to remove
        if (S_ISLNK(st.st_mode)) return ::json::debug_quoted(at.string()) + " is a symbolic link";
        if (!S_ISDIR(st.st_mode)) return ::json::debug_quoted(at.string()) + " is not a folder";
        if (st.st_uid != ::geteuid()) return ::json::debug_quoted(at.string()) + " belongs to another user";
    }
    return std::nullopt;
}

}  // namespace

void clear_temp_data(const shell::AppHandle& app) {
    auto folder = temp_data_folder(app);
    if (!folder) return;
    std::error_code ec;
    if (auto refused = not_our_own(*app.temp_dir(), *folder)) {
        logging::error(LogCode::AppIoError, "Refused to clear the temporary directory: " + *refused);
        return;
    }
    // not_our_own also returns nullopt for a missing folder, so absence needs its own test; it
    // ends without a log entry.
    if (!fs::exists(fs::symlink_status(*folder, ec))) return;
    const std::string quoted = ::json::debug_quoted(folder->string());

    // An open project below the folder (the sample project lives there) keeps
    // its folder: deleting it would pull the files from under the editor.
    const auto kept = open_projects_below(*folder);
    std::error_code failure;
    // Three cases: no open project removes the folder itself; open projects deeper down remove
    // everything around them; the folder being an open project itself removes nothing.
    if (kept.empty()) {
        fs::remove_all(*folder, failure);
    } else if (std::find(kept.begin(), kept.end(), *folder) == kept.end()) {
        remove_except(*folder, kept, failure);
    }
    // Reports only the first failure; other entries may already have been removed by then.
    if (failure) {
        logging::error(LogCode::AppIoError,
                       "Failed to remove temp directory " + quoted + ": " + util::os_error_text(failure));
        return;
    }
    std::string message = "Successfully cleared temporary directory: " + quoted;
    if (!kept.empty()) {
        message += "; kept the open projects";
        // The separator is a space before the first path and a comma after that, giving: kept the
        // open projects "/t/a", "/t/b".
        for (std::size_t i = 0; i < kept.size(); ++i)
            message += (i == 0 ? " " : ", ") + ::json::debug_quoted(kept[i].string());
    }
    logging::info(LogCode::AppSystemStatus, std::move(message));
}

void handle_menu_event(shell::AppHandle& app, const std::string& id) {
    // The view borrows id and is valid only during this call, so actions that finish later must
    // not capture it.
    const std::string_view v = id;
    if (v == "new-project") return new_project(app);
    if (v == "open-project") return open_project(app);
    if (v == "new-sample-project") return emit(app, ipc::events::LOAD_SAMPLE_PROJECT);
    // What follows the prefix is a position counted from zero: 2 opens the third entry.
    if (v.starts_with(RECENT_PROJECT_PREFIX)) return open_recent(app, v.substr(RECENT_PROJECT_PREFIX.size()));
    // An id with this prefix but no matching layout is dropped here. An id that matches no branch
    // at all also does nothing.
    if (v.starts_with("template-")) {
        if (auto layout = window_state::template_for_menu_id(v)) place_window(app, *layout);
        return;
    }
    if (v == "open-privacy-policy") return emit(app, ipc::events::OPEN_PRIVACY_POLICY);
    if (v == "open-terms") return open_address(app, web_addresses(app).site_base + "/terms");
    if (v == "open-support") return open_address(app, web_addresses(app).support_forum);
    if (v == "show-system-log") return show_system_log(app);
    if (v == "open-credits") return emit(app, ipc::events::OPEN_CREDITS);
    if (v == "clear-temp-data") return ask_clear_temp_data(app);
    if (v == "clear-data") return ask_clear_all_data(app);
    if (v == "open-db-folder") return open_data_folder(app);
    if (v == "debug-fsm-ui") return emit(app, ipc::events::OPEN_DEBUG_FSM);
    if (v == "debug-legal-manager") return emit(app, ipc::events::OPEN_DEBUG_LEGAL);
}

}  // namespace menu
