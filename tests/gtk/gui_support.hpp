// The window tests' own pieces: processes of their own, the keyboard and the screen of a
// private X server, the windows it shows, and the fixture that runs the executable against it
// with its own folders and reads what the watched page reports.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

// Xlib's connection; its headers stay in the support's own file, where their macros (None,
// Status, Bool) reach no other header.
struct _XDisplay;

namespace gui_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// X11's KeySym: the XK_ names of <X11/keysym.h>.
using KeySym = unsigned long;

// Generous: a cold WebKit start on a loaded machine without a GPU takes a while.
constexpr auto DEADLINE = 60s;

using test_support::find_program;
std::string slurp(const fs::path& path);
// This process's environment, entry by entry.
std::vector<std::string> own_environment();
// Runs a short command of ours and gives its stdout.
std::string capture(const std::vector<std::string>& argv);
std::size_t occurrences(const std::string& text, const std::string& needle);
// A field "name: number" of a tool's output.
std::optional<int> field(const std::string& text, const std::string& name);

// Each look runs a program against the X server: not too often.
template <class F>
bool eventually(F condition) {
    return test_support::eventually(condition, DEADLINE, 200ms);
}

// A child process with its own environment, stdout and stderr going to files, and the given
// working folder (or ours). It inherits the descriptors that are not close-on-exec (Xvfb's
// -displayfd pipe).
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& out, const fs::path& err,
          const fs::path& cwd = {});
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the process has ended within the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

    // Ends the process (and what it started): politely first.
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct WindowInfo {
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A connection of the test's own to the X server, for windows named by their ids as xwininfo
// writes them.
class XConnection {
public:
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool open() const { return display_ != nullptr; }

protected:
    static unsigned long window(const std::string& id) { return std::stoul(id, nullptr, 16); }

    _XDisplay* display_;
};

// Key presses as a user makes them, through the X server's test extension.
class Keyboard : public XConnection {
public:
    using XConnection::XConnection;

    void focus(const std::string& window_id);
    // Whether the window has the keyboard's focus.
    bool has_focus(const std::string& window_id);
    // Holds the modifiers, taps the key, lets go in reverse order.
    void press(std::vector<KeySym> modifiers, KeySym key);
    // Types plain ASCII text as key presses, with Shift where the layout needs it.
    void type(const std::string& text);

private:
    void send(KeySym sym, bool down);
};

// The pointer as a user moves it and presses its buttons, through the X server's test extension.
class Pointer : public XConnection {
public:
    using XConnection::XConnection;

    // To that point of the screen.
    void move(int x, int y);
    // The first button pressed and let go where the pointer is.
    void click();
};

// What the windows show, read from the X server.
class Screen : public XConnection {
public:
    using XConnection::XConnection;

    // The window's pixels as it shows them now; empty while it is not viewable.
    std::string picture(const std::string& window_id);
};

// A window's picture followed from one look to the next: settled once it is drawn, differs
// from the picture it started from, and holds still between two looks.
class PictureWatch {
public:
    PictureWatch(Screen& screen, std::string window) : screen_(screen), window_(std::move(window)) {}

    // From now on only a change from what the window shows now counts.
    void start_over() { from_ = last_ = screen_.picture(window_); }
    bool settled();

private:
    Screen& screen_;
    std::string window_;
    std::string from_;
    std::string last_;
};

// What the test page reported through the shell's trace.
std::string probe_line(const std::string& what);

// A project's lock as another instance or a maintenance command holds it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& folder);
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    void release();

private:
    int fd_;
    bool held_ = false;
};

// Each test on a display of its own, with folders of its own (data, logs, runtime folder, …)
// under a temporary root; the application's stderr there is its trace ("ipc: …").
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void start_display();

    // The environment of the application: this display, our folders, nothing of the user's.
    std::vector<std::string> app_env() const { return app_env(root_); }
    // The same with the folders of an instance of its own under `folders`.
    std::vector<std::string> app_env(const fs::path& folders) const;

    std::unique_ptr<Child> launch(const std::vector<std::string>& args, const std::string& name,
                                  const std::string& exe = OSTREL_EXE_PATH, const fs::path& cwd = {});
    // The executable beside the window module that serves the test pages (tests/gtk/page).
    std::unique_ptr<Child> launch_probe(const std::vector<std::string>& args);
    // The real page beside a script that reports what it shows (tests/gtk/watch).
    std::unique_ptr<Child> launch_watched(const std::vector<std::string>& args, const fs::path& cwd = {});

    // A session bus of the test's own (false without dbus-daemon): the windows launched after it
    // show their accessibility tree on it, as a screen reader reads it.
    bool start_session_bus();

    // The folders of an instance of its own (data, logs, runtime folder, …) under `folders`.
    static void make_app_folders(const fs::path& folders);

    std::string app_err() const { return slurp(root_ / "app.err"); }

    std::optional<WindowInfo> find_window();
    // The viewable top-level windows of the display wider than `min_width` (a tooltip is narrower than a dialog).
    std::vector<std::string> shown_windows(int min_width = 100);
    // The number of colours in a picture of the window.
    int window_colours(const std::string& id);
    // The window, shown and answering its page.
    std::optional<WindowInfo> wait_for_window(const std::string& answered);
    // The window's picture once it holds still between two looks.
    std::string steady_picture(const std::string& window_id);

    // The watched page's last report of a kind ("page", "focus" or "keyboard"), without the
    // kind, from the launch of that name.
    std::string last_report(const std::string& kind, const std::string& name = "app") const;
    // The page comes to show all of the texts at once.
    bool page_shows(const std::vector<std::string>& texts, const std::string& name = "app");
    // Tabs through the page until the control with this text has the keyboard, each press only
    // once the page reported the focus the one before moved.
    bool tab_to(Keyboard& keyboard, const std::string& label);

    // The dialog shown over the window, once there is one.
    std::optional<std::string> dialog_over(const WindowInfo& window);
    // A window's title as the X server holds it; empty for none.
    std::string window_title(const std::string& id);
    // File ▸ New Project by its shortcut, and the folder chosen in its dialog.
    bool choose_new_project_folder(Keyboard& keyboard, const WindowInfo& window, const fs::path& folder);
    // The file dialog that opens over the window answered with `path`, typed into its location
    // field; true once the trace line `chosen` has come once more, the dialog has gone and the
    // window has the keyboard again.
    bool answer_file_dialog(Keyboard& keyboard, const WindowInfo& window, const fs::path& path,
                            const std::string& chosen);
    // The same for a save dialog: `path` typed into its name field over the name it offers.
    bool answer_save_dialog(Keyboard& keyboard, const WindowInfo& window, const fs::path& path,
                            const std::string& chosen);
    // The real page showing the project at `folder` from the start-up path, or none.
    std::optional<WindowInfo> launch_showing(const fs::path& folder);
    // The window of the application started, once it shows the project at `folder` and takes keys.
    std::optional<WindowInfo> showing(const fs::path& folder);
    // The menu entry `down` steps below the top of the menu `right` steps right of the first
    // one (negative: left, round to the last), through the keyboard: F10 opens the first menu.
    void choose_menu_entry(Keyboard& keyboard, int right, int down);
    // Help ▸ the entry `down` steps below the menu's top.
    void choose_help_entry(Keyboard& keyboard, int down) { choose_menu_entry(keyboard, -1, down); }

    // A project made by the command line, listed as recently opened.
    fs::path recent_project(const std::string& name);
    // The same with `text` imported into it: a bind of its own with one chapter.
    fs::path recent_project_with_chapter(const std::string& name, const std::string& text);
    static nlohmann::json recent_entry(const std::string& name, const fs::path& folder);
    nlohmann::json saved_recent() const;

    // The dialog over the window answered: the steps' keys, each once what the last did is on
    // show, then Return until the trace line `chosen` comes; the keyboard back to the window.
    bool answer_dialog(Keyboard& keyboard, const WindowInfo& window, const std::string& chosen,
                       const std::vector<std::function<void()>>& steps);

    std::map<std::string, fs::path> tools_;
    std::unique_ptr<test_support::TempDir> dir_;
    fs::path root_;
    std::string display_;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> session_bus_;
    std::string session_bus_address_;  // the windows launched while it is set show their accessibility tree on it
    std::unique_ptr<Child> app_;
};

}  // namespace gui_test
