// The real window on a private X server: the test starts Xvfb itself, runs the executable
// against it with its own folders, and looks at what a user would see.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "gtk/gtk_shell.hpp"
#include "single_instance/single_instance.hpp"
#include "support/eventually.hpp"
#include "support/read_only_mount.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (None, Status, Bool) would reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a cold WebKit start on a loaded machine without a GPU takes a while.
constexpr auto DEADLINE = 60s;

std::optional<fs::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::string slurp(const fs::path& path) { return test_support::read_file(path); }

std::size_t env_count() {
    std::size_t n = 0;
    while (environ[n] != nullptr) ++n;
    return n;
}

// A child process with its own environment, stdout and stderr going to files, and the given
// working folder (or ours). It inherits the descriptors that are not close-on-exec (Xvfb's
// -displayfd pipe).
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& out, const fs::path& err,
          const fs::path& cwd = {}) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env_copy = env;
        std::vector<char*> envp;
        for (auto& e : env_copy) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(out_fd, STDOUT_FILENO);
            ::dup2(err_fd, STDERR_FILENO);
            ::setpgid(0, 0);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);  // also here: stop() may come before the child ran
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the process has ended within the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return status_;
    }

    // Ends the process (and what it started): politely first.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        if (!wait_exit(10s)) {
            ::kill(-pid_, SIGKILL);
            wait_exit(10s);
        }
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a short command of ours and gives its stdout.
std::string capture(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {};
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, STDERR_FILENO);
        ::close(out[0]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// Each look runs a program against the X server: not too often.
template <class F>
bool eventually(F condition) {
    return test_support::eventually(condition, DEADLINE, 200ms);
}

struct WindowInfo {
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::optional<int> field(const std::string& text, const std::string& name) {
    const std::regex pattern(name + R"(:\s+(-?\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) return std::nullopt;
    return std::stoi(m[1]);
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A connection of the test's own to the X server, for windows named by their ids as xwininfo
// writes them.
class XConnection {
public:
    explicit XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        // A window not yet viewable refuses the focus and has no picture: the test then sees
        // nothing happen and shows it, instead of Xlib ending the test process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XConnection() {
        if (display_) XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool open() const { return display_ != nullptr; }

protected:
    static Window window(const std::string& id) { return static_cast<Window>(std::stoul(id, nullptr, 16)); }

    Display* display_;
};

// Key presses as a user makes them, through the X server's test extension.
class Keyboard : public XConnection {
public:
    using XConnection::XConnection;

    void focus(const std::string& window_id) {
        XSetInputFocus(display_, window(window_id), RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // Whether the window has the keyboard's focus.
    bool has_focus(const std::string& window_id) {
        Window focused = 0;
        int revert_to = 0;
        XGetInputFocus(display_, &focused, &revert_to);
        return focused == window(window_id);
    }

    // Holds the modifiers, taps the key, lets go in reverse order.
    void press(std::vector<KeySym> modifiers, KeySym key) {
        for (KeySym m : modifiers) send(m, true);
        send(key, true);
        send(key, false);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) send(*m, false);
        XSync(display_, False);
    }

    // Types plain ASCII text as key presses, with Shift where the layout needs it.
    void type(const std::string& text) {
        for (const char c : text) {
            const KeySym sym = c == '/'   ? XK_slash
                               : c == '-' ? XK_minus
                               : c == '_' ? XK_underscore
                               : c == '.' ? XK_period
                               : c == ' ' ? XK_space
                                          : static_cast<KeySym>(c);
            const KeyCode code = XKeysymToKeycode(display_, sym);
            const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
            press(shifted ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{}, sym);
        }
    }

private:
    void send(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    }
};

// What the windows show, read from the X server.
class Screen : public XConnection {
public:
    using XConnection::XConnection;

    // The window's pixels as it shows them now; empty while it is not viewable.
    std::string picture(const std::string& window_id) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window(window_id), &attributes) || attributes.map_state != IsViewable)
            return {};
        XImage* image = XGetImage(display_, window(window_id), 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        std::string pixels(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return pixels;
    }
};

// A window's picture followed from one look to the next: settled once it is drawn, differs
// from the picture it started from, and holds still between two looks.
class PictureWatch {
public:
    PictureWatch(Screen& screen, std::string window) : screen_(screen), window_(std::move(window)) {}

    // From now on only a change from what the window shows now counts.
    void start_over() { from_ = last_ = screen_.picture(window_); }

    bool settled() {
        std::string now = screen_.picture(window_);
        const bool still = drawn(now) && now != from_ && now == last_;
        last_ = std::move(now);
        return still;
    }

private:
    // A window not yet drawn shows its background, one colour all over.
    static bool drawn(const std::string& pixels) {
        for (std::size_t at = 4; at + 4 <= pixels.size(); at += 4)
            if (pixels.compare(at, 4, pixels, 0, 4) != 0) return true;
        return false;
    }

    Screen& screen_;
    std::string window_;
    std::string from_;
    std::string last_;
};

// What the test page reported through the shell's trace.
std::string probe_line(const std::string& what) { return "ipc: page event probe " + nlohmann::json(what).dump(); }

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwininfo", "import", "identify"}) {
            auto found = find_program(tool);
            if (!found) {
                if (std::getenv("CI") != nullptr) FAIL() << tool << " is missing: scripts/setup installs it";
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it): the window is not checked";
            }
            tools_[tool] = *found;
        }
        dir_ = std::make_unique<test_support::TempDir>("ostrel-gui");
        root_ = dir_->path();
        make_app_folders(root_);
        start_display();
    }

    void TearDown() override {
        app_.reset();
        xvfb_.reset();
        dir_.reset();
    }

    void start_display() {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        xvfb_ = std::make_unique<Child>(
            std::vector<std::string>{tools_["Xvfb"].string(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1920x1080x24", "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>(environ, environ + env_count()), root_ / "xvfb.out", root_ / "xvfb.err");
        ::close(fds[1]);
        std::string number;
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) continue;
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start: " << slurp(root_ / "xvfb.err");
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    // The environment of the application: this display, our folders, nothing of the user's.
    std::vector<std::string> app_env() const { return app_env(root_); }

    // The same with the folders of an instance of its own under `folders`.
    std::vector<std::string> app_env(const fs::path& folders) const {
        std::vector<std::string> env;
        for (std::size_t i = 0; environ[i] != nullptr; ++i) {
            const std::string entry = environ[i];
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.starts_with("OSTREL_") ||
                name.starts_with("XDG_") || name == "HOME" || name == "TMPDIR")
                continue;
            env.push_back(entry);
        }
        for (const std::string& e : std::vector<std::string>{
                 "DISPLAY=" + display_, "OSTREL_DATA_DIR=" + (folders / "data").string(),
                 "OSTREL_LOG_DIR=" + (folders / "logs").string(), "OSTREL_TEMP_DIR=" + (folders / "temp").string(),
                 std::string("OSTREL_IPC_TRACE=1"), "XDG_RUNTIME_DIR=" + (folders / "run").string(),
                 "HOME=" + (folders / "home").string(), "TMPDIR=" + (folders / "temp").string(),
                 "XDG_CACHE_HOME=" + (folders / "cache").string(), "XDG_CONFIG_HOME=" + (folders / "config").string(),
                 // No GPU, no session bus, no accessibility bus in CI.
                 std::string("WEBKIT_DISABLE_COMPOSITING_MODE=1"), std::string("LIBGL_ALWAYS_SOFTWARE=1"),
                 std::string("NO_AT_BRIDGE=1"), std::string("GSETTINGS_BACKEND=memory")})
            env.push_back(e);
        return env;
    }

    std::unique_ptr<Child> launch(const std::vector<std::string>& args, const std::string& name,
                                  const std::string& exe = OSTREL_EXE_PATH, const fs::path& cwd = {}) {
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, app_env(), root_ / (name + ".out"), root_ / (name + ".err"), cwd);
    }

    // The folders of an instance of its own (data, logs, runtime folder, …) under `folders`.
    static void make_app_folders(const fs::path& folders) {
        for (const char* sub : {"data", "logs", "temp", "run", "home", "cache", "config"})
            fs::create_directories(folders / sub);
        fs::permissions(folders / "run", fs::perms::owner_all);
        // A text cursor that holds still, so that a window's picture can too.
        fs::create_directories(folders / "config" / "gtk-3.0");
        std::ofstream(folders / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink = false\n";
    }

    std::string app_err() const { return slurp(root_ / "app.err"); }

    std::optional<WindowInfo> find_window() {
        const std::string text =
            capture({tools_["xwininfo"].string(), "-display", display_, "-name", "Ostrel Vivividi"});
        std::smatch m;
        if (!std::regex_search(text, m, std::regex(R"(Window id: (0x[0-9a-fA-F]+))"))) return std::nullopt;
        WindowInfo info;
        info.id = m[1];
        info.x = field(text, "Absolute upper-left X").value_or(-1);
        info.y = field(text, "Absolute upper-left Y").value_or(-1);
        info.width = field(text, "Width").value_or(0);
        info.height = field(text, "Height").value_or(0);
        return info;
    }

    // The viewable top-level windows of the display.
    std::vector<std::string> shown_windows() {
        std::vector<std::string> ids;
        const std::string tree = capture({tools_["xwininfo"].string(), "-display", display_, "-root", "-children"});
        const std::regex id(R"(^\s+(0x[0-9a-fA-F]+) )", std::regex::multiline);
        for (std::sregex_iterator it(tree.begin(), tree.end(), id), end; it != end; ++it) {
            const std::string info =
                capture({tools_["xwininfo"].string(), "-display", display_, "-id", (*it)[1].str()});
            if (info.find("IsViewable") != std::string::npos && field(info, "Width").value_or(0) > 100)
                ids.push_back((*it)[1].str());
        }
        return ids;
    }

    // The number of colours in a picture of the window.
    int window_colours(const std::string& id) {
        const auto shot = root_ / "window.png";
        capture({tools_["import"].string(), "-display", display_, "-window", id, shot.string()});
        const std::string colours = capture({tools_["identify"].string(), "-format", "%k", shot.string()});
        return colours.empty() ? 0 : std::atoi(colours.c_str());
    }

    // The executable beside the window module that serves the test pages (tests/gui/page).
    std::unique_ptr<Child> launch_probe(const std::vector<std::string>& args) {
        return launch(args, "app", OSTREL_PROBE_EXE_PATH);
    }

    // The window, shown and answering its page.
    std::optional<WindowInfo> wait_for_window(const std::string& answered) {
        std::optional<WindowInfo> window;
        if (!eventually([&] { return (window = find_window()).has_value(); })) return std::nullopt;
        if (!eventually([&] { return app_err().find(answered) != std::string::npos; })) return std::nullopt;
        return window;
    }

    // The real page beside a script that reports what it shows (tests/gui/watch).
    std::unique_ptr<Child> launch_watched(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        return launch(args, "app", OSTREL_WATCHED_EXE_PATH, cwd);
    }

    // The watched page's last report of a kind ("page" or "focus"), without the kind, from the
    // launch of that name.
    std::string last_report(const std::string& kind, const std::string& name = "app") {
        const std::string err = slurp(root_ / (name + ".err"));
        const std::string mark = "ipc: page event probe \"" + kind + " ";
        const auto at = err.rfind(mark);
        if (at == std::string::npos) return {};
        const auto start = at + mark.size() - kind.size() - 2;
        const auto line = nlohmann::json::parse(err.substr(start, err.find('\n', at) - start), nullptr, false);
        return line.is_string() ? line.get<std::string>().substr(kind.size() + 1) : std::string();
    }

    // The page comes to show all of the texts at once.
    bool page_shows(const std::vector<std::string>& texts, const std::string& name = "app") {
        return eventually([&] {
            const std::string page = last_report("page", name);
            for (const auto& text : texts)
                if (page.find(text) == std::string::npos) return false;
            return true;
        });
    }

    // Tabs through the page until the control with this text has the keyboard.
    bool tab_to(Keyboard& keyboard, const std::string& label) {
        const std::string mark = "ipc: page event probe \"focus ";
        for (int presses = 0; presses < 20; ++presses) {
            if (last_report("focus") == label) return true;
            const std::size_t before = occurrences(app_err(), mark);
            keyboard.press({}, XK_Tab);
            test_support::eventually([&] { return occurrences(app_err(), mark) > before; }, 3s, 100ms);
        }
        return last_report("focus") == label;
    }

    // File ▸ New Project by its shortcut, and the folder chosen in its dialog.
    bool choose_new_project_folder(Keyboard& keyboard, const WindowInfo& window, const fs::path& folder) {
        keyboard.press({XK_Control_L}, XK_n);
        std::vector<std::string> shown;
        if (!eventually([&] { return (shown = shown_windows()).size() == 2; })) return false;
        const std::string dialog = shown.front() == window.id ? shown.back() : shown.front();
        Screen screen(display_);
        if (!screen.open()) return false;
        // Keys reach the dialog's widgets once it is drawn and holds the focus.
        PictureWatch watch(screen, dialog);
        if (!eventually([&] { return watch.settled(); })) return false;
        if (!eventually([&] {
                keyboard.focus(dialog);
                return keyboard.has_focus(dialog);
            }))
            return false;
        // The dialog opens on its recent files, where a typed folder cannot be chosen: home first,
        // then the folder typed into the location field, each key's effect on show before the next.
        const auto shown_after = [&](const std::function<void()>& keys) {
            watch.start_over();
            keys();
            return eventually([&] { return watch.settled(); });
        };
        if (!shown_after([&] { keyboard.press({XK_Alt_L}, XK_Home); }) ||
            !shown_after([&] { keyboard.press({XK_Control_L}, XK_l); }) ||
            !shown_after([&] { keyboard.type(folder.string()); }))
            return false;
        // Return takes the completion, enters the folder, then chooses it; it is pressed again only
        // while the dialog still holds the keyboard and once it shows what the last press did.
        const std::string chosen = "ipc: event new-project-request " + nlohmann::json(folder.string()).dump();
        const std::size_t chosen_before = occurrences(app_err(), chosen);
        const auto was_chosen = [&] { return occurrences(app_err(), chosen) > chosen_before; };
        for (int presses = 0; presses < 3 && !was_chosen() && keyboard.has_focus(dialog); ++presses) {
            watch.start_over();
            keyboard.press({}, XK_Return);
            eventually([&] { return was_chosen() || watch.settled(); });
        }
        return eventually(was_chosen);
    }

    // The real page showing the project at `folder` from the start-up path, or none.
    std::optional<WindowInfo> launch_showing(const fs::path& folder) {
        app_ = launch_watched({folder.string()});
        auto window = wait_for_window("ipc: update_menu_labels ok");
        if (!window || !page_shows({folder.string(), "Main Bind", "Close Project"})) return std::nullopt;
        // The opened project joins the recent ones and the menu is labelled again: a key sent
        // before that reaches a menu being rebuilt, and the page has it.
        if (!eventually([&] { return occurrences(app_err(), "ipc: update_menu_labels ok") >= 2; })) return std::nullopt;
        return window;
    }

    // The window's picture once it holds still between two looks.
    std::string steady_picture(const std::string& window_id) {
        Screen screen(display_);
        std::string last;
        std::string now;
        eventually([&] {
            now = screen.picture(window_id);
            const bool still = !now.empty() && now == last;
            last = now;
            return still;
        });
        return now;
    }

    // Help ▸ the entry `down` steps below the menu's top, through the keyboard: F10 opens the
    // first menu, Left wraps round to Help.
    void choose_help_entry(Keyboard& keyboard, int down) {
        keyboard.press({}, XK_F10);
        std::this_thread::sleep_for(300ms);
        keyboard.press({}, XK_Left);
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < down; ++i) keyboard.press({}, XK_Down);
        std::this_thread::sleep_for(300ms);
        keyboard.press({}, XK_Return);
    }

    // A project made by the command line, listed as recently opened.
    fs::path recent_project(const std::string& name) {
        const auto parent = root_ / "projects";
        fs::create_directories(parent);
        capture({OSTREL_EXE_PATH, "new", "--name", name, "--path", parent.string()});
        const auto folder = parent / name;
        std::ofstream(root_ / "data" / "recent_projects.json") << nlohmann::json::array({recent_entry(name, folder)});
        return folder;
    }

    static nlohmann::json recent_entry(const std::string& name, const fs::path& folder) {
        return {{"name", name}, {"path", folder.string()}, {"last_node_id", nullptr}};
    }

    nlohmann::json saved_recent() const {
        return nlohmann::json::parse(slurp(root_ / "data" / "recent_projects.json"), nullptr, false);
    }

    std::map<std::string, fs::path> tools_;
    std::unique_ptr<test_support::TempDir> dir_;
    fs::path root_;
    std::string display_;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> app_;
};

// A project's lock as another instance or a maintenance command holds it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& folder)
        : fd_(::open((folder / ".lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
};

TEST_F(GuiTest, OpensTheWindowAnswersThePageAndTakesOverLaterLaunches) {
    app_ = launch({}, "app");

    std::optional<WindowInfo> window;
    ASSERT_TRUE(eventually([&] {
        window = find_window();
        return window && window->width == 1280 && window->height == 720;
    })) << "no 1280x720 window titled \"Ostrel Vivividi\"; stderr:\n"
        << app_err();

    // One round trip from the page through the bridge to a command and back.
    ASSERT_TRUE(eventually([&] { return app_err().find("ipc: get_recent_projects ok") != std::string::npos; }))
        << app_err();

    int colours = 0;
    EXPECT_TRUE(eventually([&] { return (colours = window_colours(window->id)) > 1; }))
        << "the window stays blank (" << colours << " colour)";

    // A second launch hands its arguments to the running instance and ends.
    auto second = launch({"/some/project folder", "--json"}, "second");
    const auto status = second->wait_exit(DEADLINE);
    ASSERT_TRUE(status) << "the second launch did not end";
    EXPECT_EQ(*status, 0) << slurp(root_ / "second.err");
    const std::string payload = nlohmann::json({OSTREL_EXE_PATH, "/some/project folder", "--json"}).dump();
    EXPECT_TRUE(eventually([&] {
        return app_err().find("ipc: event single-instance " + payload) != std::string::npos;
    })) << app_err();
    EXPECT_FALSE(app_->wait_exit(0ms)) << "the running instance ended";
    EXPECT_EQ(app_err().find("ipc: event load-project"), std::string::npos);

    app_->stop();
}

TEST_F(GuiTest, TheWindowComesBackWhereItWasLeft) {
    // The first run has no saved geometry: the window opens at its default size and the
    // shell records it.
    app_ = launch({}, "app");
    const auto file = root_ / "data" / "window-geometry.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(file); })) << app_err();
    auto saved = nlohmann::json::parse(slurp(file), nullptr, false);
    ASSERT_TRUE(saved.contains("main")) << saved.dump();
    EXPECT_EQ(saved["main"]["width"], 1280);
    EXPECT_EQ(saved["main"]["height"], 720);
    app_->stop();

    saved["main"]["x"] = 120;
    saved["main"]["y"] = 90;
    saved["main"]["width"] = 1000;
    saved["main"]["height"] = 700;
    std::ofstream(file) << saved.dump(2);

    app_ = launch({}, "app");
    // The X server applies the size and the position in separate steps after the window
    // appears: ask it again until all of it is there.
    std::optional<WindowInfo> window;
    const bool placed = eventually([&] {
        window = find_window();
        return window && window->width == 1000 && window->height == 700 && window->x == 120 && window->y == 90;
    });
    ASSERT_TRUE(window) << "no window titled \"Ostrel Vivividi\"; stderr:\n" << app_err();
    EXPECT_TRUE(placed) << "the window is " << window->width << "x" << window->height << " at " << window->x << ","
                        << window->y << ", not 1000x700 at 120,90; stderr:\n"
                        << app_err();
    app_->stop();
}

TEST_F(GuiTest, TheEditShortcutsReachThePage) {
    app_ = launch_probe({});
    const auto window = wait_for_window(probe_line("ready"));
    ASSERT_TRUE(window) << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    struct Case {
        std::vector<KeySym> modifiers;
        KeySym key;
        std::string seen;    // the page's keydown
        std::string effect;  // what the text area then holds, when it changes
    };
    // An editor keeps its own undo history: the page gets undo and redo as keys. Cut and paste
    // also go through the clipboard.
    const Case cases[] = {
        {{XK_Control_L}, XK_a, "key Ctrl+a", ""},
        {{XK_Control_L}, XK_c, "key Ctrl+c", ""},
        {{XK_Control_L}, XK_x, "key Ctrl+x", "text "},
        {{XK_Control_L}, XK_z, "key Ctrl+z", ""},
        {{XK_Shift_L, XK_Control_L}, XK_z, "key Ctrl+Shift+z", ""},
        {{XK_Control_L}, XK_v, "key Ctrl+v", "text abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        const std::size_t before = occurrences(app_err(), probe_line(c.seen));
        const std::size_t effects = c.effect.empty() ? 0 : occurrences(app_err(), probe_line(c.effect));
        keyboard.press(c.modifiers, c.key);
        ASSERT_TRUE(eventually([&] { return occurrences(app_err(), probe_line(c.seen)) > before; }))
            << "the page did not get " << c.seen << ":\n"
            << app_err();
        if (!c.effect.empty()) {
            ASSERT_TRUE(eventually([&] { return occurrences(app_err(), probe_line(c.effect)) > effects; }))
                << app_err();
        }
    }
}

TEST_F(GuiTest, CtrlWAsksTheApplicationToCloseAndItEndsInOrder) {
    app_ = launch({}, "app");
    // The page has asked for the menu bar, which holds the shortcut.
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    keyboard.press({XK_Control_L}, XK_w);

    const auto status = app_->wait_exit(DEADLINE);
    ASSERT_TRUE(status) << "Ctrl+W did not end the application:\n" << app_err();
    EXPECT_EQ(*status, 0) << app_err();
    // The close request went to the page, which began the orderly exit.
    const std::string err = app_err();
    const auto asked = err.find("ipc: event app-exit-requested");
    ASSERT_NE(asked, std::string::npos) << err;
    EXPECT_NE(err.find("ipc: cmd_begin_app_exit ok", asked), std::string::npos) << err;
}

TEST_F(GuiTest, SigtermEndsTheWindowThroughTheQuitPath) {
    app_ = launch({}, "app");
    ASSERT_TRUE(wait_for_window("ipc: get_recent_projects ok")) << app_err();
    ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
    const auto status = app_->wait_exit(DEADLINE);
    ASSERT_TRUE(status) << "SIGTERM did not end the application:\n" << app_err();
    EXPECT_EQ(*status, 0) << app_err();
    EXPECT_EQ(app_err().find("CRITICAL"), std::string::npos) << app_err();
    // The quit path ran the shutdown to its end.
    std::string logs;
    for (const auto& entry : fs::directory_iterator(root_ / "logs")) logs += slurp(entry.path());
    EXPECT_NE(logs.find("[Shutdown] All clear. Exiting."), std::string::npos) << logs;
}

// A stand-in for the system browser: records the address it was asked to open.
void install_browser(const fs::path& home, const fs::path& config, const fs::path& record) {
    const auto apps = home / ".local" / "share" / "applications";
    fs::create_directories(apps);
    std::ofstream(apps / "ostrel-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nMimeType=x-scheme-handler/http;\n"
        << "Exec=/bin/sh -c 'echo \"$1\" > " << record.string() << "' sh %u\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=ostrel-test-browser.desktop\n";
}

TEST_F(GuiTest, ALinkElsewhereOpensInTheBrowserAndTheViewKeepsOurPage) {
    // A port that takes connections and never answers: were the view to leave, our page
    // would be gone.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/elsewhere.html";
    const auto record = root_ / "browser.txt";
    install_browser(root_ / "home", root_ / "config", record);
    app_ = launch_probe({elsewhere});
    const auto window = wait_for_window(probe_line("leaving"));
    ASSERT_TRUE(window) << app_err();
    ASSERT_TRUE(eventually([&] {
        return app_err().find("ipc: kept the view on the application's page (" + elsewhere + ")") != std::string::npos;
    })) << app_err();
    EXPECT_TRUE(eventually([&] { return slurp(record) == elsewhere + "\n"; })) << slurp(record);

    // Our page is still there and answered: the close request reaches it as an event, and the
    // exit it then begins ends the application.
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    keyboard.press({XK_Control_L}, XK_w);
    const auto status = app_->wait_exit(DEADLINE);
    ASSERT_TRUE(status) << app_err();
    EXPECT_EQ(*status, 0) << app_err();
    const std::string err = app_err();
    EXPECT_NE(err.find("ipc: cmd_begin_app_exit ok"), std::string::npos) << err;
    EXPECT_EQ(err.find("ipc: refused"), std::string::npos) << err;
    ::close(server);
}

TEST_F(GuiTest, AMessageTooDeepIsRefusedWithTheReadersReason) {
    app_ = launch_probe({"/deep"});
    ASSERT_TRUE(wait_for_window("ipc: page event probe \"deep ")) << app_err();
    const std::string err = app_err();
    const auto at = err.find("ipc: page event probe \"deep ");
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find(R"(\"ok\":false)"), std::string::npos) << line;
    EXPECT_NE(line.find("recursion limit exceeded"), std::string::npos) << line;
}

// The page carries out the menu in either language and the recent list: it opens the project,
// drives the machines as the backend expects, shows the binds and their node titles, and goes
// back to the start page when the project closes.
TEST_F(GuiTest, TheStartPageOpensProjectsFromTheMenuAndTheRecentList) {
    const auto book = recent_project("Book");
    app_ = launch_watched({});
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    const std::string listed = "Book — " + book.string();
    ASSERT_TRUE(page_shows({"Recent projects", listed})) << last_report("page");
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    // Japanese, then New Sample Project by its shortcut in the Japanese menu.
    const std::size_t menus = occurrences(app_err(), "ipc: update_menu_labels ok");
    ASSERT_TRUE(tab_to(keyboard, "日本語")) << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"ja: "})) << last_report("page");
    ASSERT_TRUE(eventually([&] { return occurrences(app_err(), "ipc: update_menu_labels ok") > menus; }));
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_n);
    ASSERT_TRUE(
        page_shows({"Sample Project", "Main Bind", "表紙", "第一章 出発", "第九章 ぐるぐる廻る", "Close Project"}))
        << last_report("page") << "\n"
        << app_err();
    EXPECT_EQ(last_report("page").find("Recent projects"), std::string::npos) << last_report("page");

    // The machines went the way the backend expects: the start screens, then the load.
    const std::string err = app_err();
    std::size_t at = 0;
    for (const std::string to :
         {R"("fsm_id":"app","from":"Restore","to":"Main")", R"("fsm_id":"project_io","from":"Closed","to":"Loading")",
          R"("fsm_id":"project_io","from":"Loading","to":"Opened")"}) {
        at = err.find("ipc: event fsm-state-changed {" + to, at);
        ASSERT_NE(at, std::string::npos) << to << " is missing or out of order:\n" << err;
    }
    EXPECT_NE(err.find("ipc: event project-io-fully-ready", at), std::string::npos) << err;

    // Closing returns to the start page; the recent project opens from there.
    ASSERT_TRUE(tab_to(keyboard, "Close Project")) << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"Recent projects", listed})) << last_report("page");
    ASSERT_TRUE(tab_to(keyboard, listed)) << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"Book", book.string(), "Main Bind", "Close Project"})) << last_report("page");
    EXPECT_EQ(last_report("page").find("表紙"), std::string::npos) << last_report("page");
}

// New Project takes the folder from its dialog and the name from the page.
TEST_F(GuiTest, NewProjectTakesTheFolderFromTheDialogAndTheNameFromThePage) {
    const auto parent = root_ / "projects";
    fs::create_directories(parent);
    app_ = launch_watched({});
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    ASSERT_TRUE(page_shows({"Recent projects"})) << last_report("page");
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    ASSERT_TRUE(choose_new_project_folder(keyboard, *window, parent)) << app_err();

    ASSERT_TRUE(page_shows({"New project in " + parent.string(), "Name"})) << last_report("page");
    keyboard.focus(window->id);
    keyboard.type("Novel");
    keyboard.press({}, XK_Return);
    const auto folder = parent / "Novel";
    ASSERT_TRUE(page_shows({"Novel", folder.string(), "Main Bind", "Close Project"})) << last_report("page") << "\n"
                                                                                      << app_err();
    EXPECT_TRUE(fs::exists(folder / "project.json.zarn"));
    EXPECT_EQ(saved_recent(), nlohmann::json::array({recent_entry("Novel", folder)}));
}

// New Project while a project is open asks the name over the project on show; Cancel goes back
// to it, keyboard and all.
TEST_F(GuiTest, NewProjectAsksTheNameOverTheProjectOnShow) {
    const auto window = launch_showing(recent_project("Book"));
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    // An empty folder: the dialog's completion would step into a folder's only subfolder.
    const auto parent = root_ / "new";
    fs::create_directories(parent);
    ASSERT_TRUE(choose_new_project_folder(keyboard, *window, parent)) << app_err();
    ASSERT_TRUE(page_shows({"New project in " + parent.string(), "Name", "Book", "Main Bind"})) << last_report("page");
    keyboard.focus(window->id);
    ASSERT_TRUE(tab_to(keyboard, "Cancel")) << app_err();
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] { return last_report("page").find("New project in") == std::string::npos; }))
        << last_report("page");
    EXPECT_TRUE(page_shows({"Book", "Main Bind", "Close Project"})) << last_report("page");
    EXPECT_TRUE(eventually([&] { return last_report("focus") == "Close Project"; })) << last_report("focus");

    // Escape cancels as Cancel does.
    const auto name_asked = [&] {
        return choose_new_project_folder(keyboard, *window, parent) &&
               page_shows({"New project in " + parent.string(), "Name"});
    };
    const auto name_gone = [&] {
        return eventually([&] { return last_report("page").find("New project in") == std::string::npos; });
    };
    ASSERT_TRUE(name_asked()) << last_report("page") << "\n" << app_err();
    keyboard.focus(window->id);
    keyboard.press({}, XK_Escape);
    EXPECT_TRUE(name_gone()) << last_report("page");
    EXPECT_TRUE(page_shows({"Book", "Main Bind", "Close Project"})) << last_report("page");

    // Another project opening dismisses it: its Create would make a project in a place no longer
    // asked for.
    ASSERT_TRUE(name_asked()) << last_report("page") << "\n" << app_err();
    keyboard.focus(window->id);
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_n);
    EXPECT_TRUE(page_shows({"Sample Project", "表紙", "Close Project"})) << last_report("page") << "\n" << app_err();
    EXPECT_TRUE(name_gone()) << last_report("page");
}

// New Project into a folder where nothing can be made fails before the project on show lets
// go: it stays, lock and all.
TEST_F(GuiTest, NewProjectIntoAReadOnlyFolderKeepsTheProjectOnShow) {
    const auto book = recent_project("Book");
    const auto shelf = root_ / "shelf";
    fs::create_directories(shelf);
    const auto mount = test_support::read_only_mount(shelf);
    if (!mount.unavailable.empty()) GTEST_SKIP() << mount.unavailable;
    std::vector<std::string> argv = mount.prefix;
    argv.insert(argv.end(), {OSTREL_WATCHED_EXE_PATH, book.string()});
    app_ = std::make_unique<Child>(argv, app_env(), root_ / "app.out", root_ / "app.err");
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    ASSERT_TRUE(page_shows({"Book", "Main Bind", "Close Project"})) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    ASSERT_TRUE(choose_new_project_folder(keyboard, *window, shelf)) << app_err();
    ASSERT_TRUE(page_shows({"New project in " + shelf.string()})) << last_report("page");
    keyboard.focus(window->id);
    keyboard.type("Novel");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(page_shows({"Read-only file system", "Book", book.string(), "Main Bind", "Close Project"}))
        << last_report("page") << "\n"
        << app_err();
    EXPECT_FALSE(fs::exists(shelf / "Novel"));
    EXPECT_FALSE(HeldLock(book).held()) << "the project on show lost its lock";
}

// The start-up path and a later launch's path open their projects, each joining the recent
// list; a path that is no project shows why over the project on show.
TEST_F(GuiTest, TheStartUpPathAndALaterLaunchsPathOpenTheirProjects) {
    const auto first = recent_project("First");
    const auto second = recent_project("Second");
    fs::remove(root_ / "data" / "recent_projects.json");
    app_ = launch_watched({first.string()});
    ASSERT_TRUE(wait_for_window("ipc: update_menu_labels ok")) << app_err();
    ASSERT_TRUE(page_shows({"First", first.string(), "Main Bind"})) << last_report("page") << "\n" << app_err();

    auto later = launch({second.string()}, "second");
    ASSERT_EQ(later->wait_exit(DEADLINE), std::optional<int>(0)) << slurp(root_ / "second.err");
    ASSERT_TRUE(page_shows({"Second", second.string(), "Main Bind"})) << last_report("page") << "\n" << app_err();
    EXPECT_EQ(saved_recent(), nlohmann::json::array({recent_entry("Second", second), recent_entry("First", first)}));

    // A path that is no project is refused with its reason before anything lets go: the project
    // on show stays, its lock too, and the folder named keeps no lock file.
    const auto text = root_ / "notes.txt";
    std::ofstream(text) << "no project\n";
    const auto plain = root_ / "plain";
    fs::create_directories(plain);
    const auto not_found = [](const fs::path& folder) {
        return "Settings file \"" + (folder / "project.json.zarn").string() + "\" not found";
    };
    const struct {
        std::string path;
        fs::path cwd;
        std::string why;
    } strays[] = {
        {(root_ / "nowhere").string(), root_, not_found(root_ / "nowhere")},
        {text.string(), root_, not_found(text)},
        {"/dev/null", root_, not_found("/dev/null")},
        {".", plain, not_found(plain)},
    };
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.path);
        auto later_stray = launch({stray.path}, "stray", OSTREL_EXE_PATH, stray.cwd);
        ASSERT_EQ(later_stray->wait_exit(DEADLINE), std::optional<int>(0)) << slurp(root_ / "stray.err");
        EXPECT_TRUE(page_shows({stray.why, "Second", second.string(), "Main Bind", "Close Project"}))
            << last_report("page") << "\n"
            << app_err();
        EXPECT_FALSE(HeldLock(second).held()) << "the project on show lost its lock";
    }
    EXPECT_FALSE(fs::exists(plain / ".lock"));
    EXPECT_EQ(saved_recent(), nlohmann::json::array({recent_entry("Second", second), recent_entry("First", first)}));
}

// The project on show is locked. A lock held elsewhere refuses the project with the lock's own
// text and the page stays usable; once let go, the project opens, and from then on neither a
// second instance nor an import gets in, until Close Project lets go.
TEST_F(GuiTest, TheProjectOnShowIsLockedAndALockHeldElsewhereRefusesIt) {
    const auto book = recent_project("Book");
    const std::string refused = "Failed to acquire lock (Project is likely open in another instance)";
    auto elsewhere = std::make_unique<HeldLock>(book);
    ASSERT_TRUE(elsewhere->held());
    app_ = launch_watched({book.string()});
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    ASSERT_TRUE(page_shows({refused, "Recent projects", "Book — "})) << last_report("page") << "\n" << app_err();
    EXPECT_EQ(last_report("page").find("Main Bind"), std::string::npos) << last_report("page");

    elsewhere.reset();
    auto later = launch({book.string()}, "later");
    ASSERT_EQ(later->wait_exit(DEADLINE), std::optional<int>(0)) << slurp(root_ / "later.err");
    ASSERT_TRUE(page_shows({"Book", book.string(), "Main Bind", "Close Project"})) << last_report("page");
    EXPECT_EQ(last_report("page").find(refused), std::string::npos) << last_report("page");
    EXPECT_FALSE(HeldLock(book).held());

    // A second instance, with folders of its own, gets the same answer.
    const auto own = root_ / "other";
    make_app_folders(own);
    {
        Child other({OSTREL_WATCHED_EXE_PATH, book.string()}, app_env(own), root_ / "other.out", root_ / "other.err");
        EXPECT_TRUE(page_shows({refused, "Recent projects"}, "other")) << last_report("page", "other") << "\n"
                                                                       << slurp(root_ / "other.err");
    }

    // So does an import, which writes nothing.
    const auto text = root_ / "chapter.txt";
    std::ofstream(text) << "第一章\n\n本文。\n";
    const auto binds = std::distance(fs::directory_iterator(book / "binds"), fs::directory_iterator());
    const auto envelope = nlohmann::json::parse(
        capture({OSTREL_EXE_PATH, "--json", "import", "--file", text.string(), "--project", book.string()}), nullptr,
        false);
    EXPECT_EQ(envelope.value("success", true), false) << envelope.dump();
    EXPECT_NE(envelope.value("error", std::string()).find(refused), std::string::npos) << envelope.dump();
    EXPECT_EQ(std::distance(fs::directory_iterator(book / "binds"), fs::directory_iterator()), binds);

    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    ASSERT_TRUE(tab_to(keyboard, "Close Project")) << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"Recent projects"})) << last_report("page");
    EXPECT_TRUE(eventually([&] { return HeldLock(book).held(); })) << "the closed project stays locked";
}

// A relative PATH names a folder from the working folder of the launch that gave it, a first
// launch's and a later one's alike. The recent list holds each project once by its absolute
// path, and the folder on show asked for again in another spelling is left as it is.
TEST_F(GuiTest, ARelativePathOpensTheFolderItNamesFromItsOwnLaunchsWorkingFolder) {
    const auto summer = recent_project("夏の物語");
    const auto winter = recent_project("冬の物語");
    fs::remove(root_ / "data" / "recent_projects.json");
    const auto projects = root_ / "projects";
    app_ = launch_watched({"夏の物語"}, projects);
    ASSERT_TRUE(wait_for_window("ipc: update_menu_labels ok")) << app_err();
    ASSERT_TRUE(page_shows({"夏の物語", summer.string(), "Main Bind"})) << last_report("page") << "\n" << app_err();

    const auto hand_over = [&](const std::string& path, const fs::path& cwd) {
        auto later = launch({path}, "later", OSTREL_EXE_PATH, cwd);
        ASSERT_EQ(later->wait_exit(DEADLINE), std::optional<int>(0)) << slurp(root_ / "later.err");
    };
    hand_over("projects/冬の物語", root_);
    ASSERT_TRUE(page_shows({"冬の物語", winter.string(), "Main Bind"})) << last_report("page") << "\n" << app_err();
    const std::size_t opened = occurrences(app_err(), "ipc: cmd_open_project ok");

    // The same folder again, then the first one: only the first one opens.
    hand_over("./冬の物語/", projects);
    hand_over("夏の物語", projects);
    ASSERT_TRUE(page_shows({"夏の物語", summer.string(), "Main Bind"})) << last_report("page") << "\n" << app_err();
    EXPECT_EQ(occurrences(app_err(), "ipc: cmd_open_project ok"), opened + 1) << app_err();
    EXPECT_TRUE(eventually([&] {
        return saved_recent() ==
               nlohmann::json::array({recent_entry("夏の物語", summer), recent_entry("冬の物語", winter)});
    })) << saved_recent().dump();

    // Through a link, or as an address, a folder is still the one entry.
    fs::create_directory_symlink(projects, root_ / "linked");
    hand_over((root_ / "linked" / "冬の物語").string(), root_);
    ASSERT_TRUE(page_shows({"冬の物語", "Main Bind"})) << last_report("page") << "\n" << app_err();
    hand_over("file://" + summer.string(), root_);
    ASSERT_TRUE(page_shows({"夏の物語", "file://" + summer.string(), "Main Bind"})) << last_report("page") << "\n"
                                                                                    << app_err();
    EXPECT_TRUE(eventually([&] {
        return saved_recent() ==
               nlohmann::json::array({recent_entry("夏の物語", summer), recent_entry("冬の物語", winter)});
    })) << saved_recent().dump();
}

// Every path reads as it is, underscores too: a folder whose name has underscores in place of
// blanks looks different in the path line, and so does the error line naming it.
TEST_F(GuiTest, APathReadsAsItIsInThePathLineAndInTheErrorLine) {
    const auto book = recent_project("Book");
    const auto underscored = root_ / "u_dir" / "my_novel_draft";
    const auto blank = root_ / "u dir" / "my novel draft";
    for (const auto& folder : {underscored, blank}) {
        fs::create_directories(folder.parent_path());
        fs::copy(book, folder, fs::copy_options::recursive);
    }
    app_ = launch_watched({underscored.string()});
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    const auto shown = [&](const fs::path& path, const std::string& text) {
        auto later = launch({path.string()}, "later");
        EXPECT_EQ(later->wait_exit(DEADLINE), std::optional<int>(0)) << slurp(root_ / "later.err");
        EXPECT_TRUE(page_shows({text, "Main Bind"})) << last_report("page") << "\n" << app_err();
        return steady_picture(window->id);
    };
    ASSERT_TRUE(page_shows({underscored.string(), "Main Bind"})) << last_report("page") << "\n" << app_err();
    const std::string path_line = steady_picture(window->id);
    EXPECT_NE(shown(blank, blank.string()), path_line) << "the path line reads underscores as blanks";

    const auto missing = [](const fs::path& folder) {
        return "Settings file \"" + (folder / "project.json.zarn").string() + "\" not found";
    };
    const std::string error_line = shown(root_ / "gone_dir" / "no_project", missing(root_ / "gone_dir" / "no_project"));
    EXPECT_NE(shown(root_ / "gone dir" / "no project", missing(root_ / "gone dir" / "no project")), error_line)
        << "the error line reads underscores as blanks";
}

// What Help names shows in the status line over either view, the project on show too.
TEST_F(GuiTest, TheHelpMenuNamesItsEntryOverTheProjectOnShow) {
    const auto window = launch_showing(recent_project("Book"));
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    // Privacy Policy is Help's first entry; Credits comes after Terms, Support and System Log.
    for (const auto& [down, named] : {std::pair{1, "open-privacy-policy"}, std::pair{5, "open-credits"}}) {
        choose_help_entry(keyboard, down);
        EXPECT_TRUE(eventually([&] { return app_err().find(std::string("ipc: event ") + named) != std::string::npos; }))
            << app_err();
        EXPECT_TRUE(page_shows({named, "Book", "Main Bind"})) << last_report("page");
    }
}

// A file dialog open when the window closes goes with it and its task is answered with nothing
// chosen, so the exit waits for no task.
TEST_F(GuiTest, AFileDialogOpenAtTheExitGoesWithTheWindow) {
    for (const KeySym key : {XK_o, XK_n}) {
        SCOPED_TRACE(key == XK_o ? "Ctrl+O" : "Ctrl+N");
        app_ = launch_watched({});
        const auto window = wait_for_window("ipc: update_menu_labels ok");
        ASSERT_TRUE(window) << app_err();
        Keyboard keyboard(display_);
        ASSERT_TRUE(keyboard.open());
        keyboard.focus(window->id);
        keyboard.press({XK_Control_L}, key);
        ASSERT_TRUE(eventually([&] { return shown_windows().size() == 2; })) << app_err();
        ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
        EXPECT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
        EXPECT_NE(app_err().find("ipc: a file dialog went unanswered"), std::string::npos) << app_err();
        app_.reset();
    }
}

// A project on read-only media opens for reading: the window shows its binds and their node
// titles, and the log says that it is open without its lock.
TEST_F(GuiTest, AReadOnlyProjectOpensForReadingWithoutItsLock) {
    const fs::path text = fs::path(OSTREL_CORPUS_DIR) / "rashomon.txt";
    if (!fs::exists(text)) GTEST_SKIP() << "the Aozora corpus is not beside the tree: " << text;
    const auto book = recent_project("Book");
    capture({OSTREL_EXE_PATH, "import", "--file", text.string(), "--project", book.string()});
    std::vector<std::string> shown{"Book", book.string()};
    for (const char* folder : {"binds", "AssetMetadata"})
        for (const auto& entry : fs::directory_iterator(book / folder))
            shown.push_back(
                nlohmann::json::parse(slurp(entry.path()))[folder == std::string("binds") ? "name" : "title"]);
    ASSERT_GE(shown.size(), 5u) << "the import made no bind with a node";
    const auto mount = test_support::read_only_mount(book);
    if (!mount.unavailable.empty()) GTEST_SKIP() << mount.unavailable;

    std::vector<std::string> argv = mount.prefix;
    argv.insert(argv.end(), {OSTREL_WATCHED_EXE_PATH, book.string()});
    app_ = std::make_unique<Child>(argv, app_env(), root_ / "app.out", root_ / "app.err");
    ASSERT_TRUE(wait_for_window("ipc: update_menu_labels ok")) << app_err();
    ASSERT_TRUE(page_shows(shown)) << last_report("page") << "\n" << app_err();
    EXPECT_FALSE(fs::exists(book / "binds" / "trush.json"));
    const std::string unlocked =
        "Opened " + book.string() + " without its project lock: Failed to create lock file: Read-only file system";
    EXPECT_TRUE(eventually([&] {
        std::string logs;
        for (const auto& entry : fs::directory_iterator(root_ / "logs")) logs += slurp(entry.path());
        return logs.find(unlocked) != std::string::npos;
    })) << unlocked;
}

// The shell itself, in this process: a task that still holds it when the loop ends must not
// be the one to let go of the window, on its worker thread.
TEST_F(GuiTest, TheWindowGoesWithTheLoopWhileATaskStillHoldsTheShell) {
    // The application's environment for the shell in this process, given back afterwards: the
    // folders it names go with this test.
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    for (const std::string& e : app_env()) {
        const auto eq = e.find('=');
        const std::string name = e.substr(0, eq);
        const char* old = std::getenv(name.c_str());
        before.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), e.substr(eq + 1).c_str(), 1);
    }
    struct Restore {
        decltype(before)& saved;
        ~Restore() {
            for (const auto& [name, value] : saved)
                value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    } restore{before};
    const shell::AppPaths paths{root_ / "data", root_ / "logs", root_ / "temp"};
    std::promise<void> go;
    std::promise<Result<shell::PhysicalSize>> asked;
    std::thread task;
    shell::GuiHooks hooks;
    hooks.ready = [&](shell::AppHandle& app) {
        task = std::thread([held = app.shared_from_this(), later = go.get_future(), &asked]() mutable {
            later.wait();
            asked.set_value(held->window(shell::MAIN_WINDOW_LABEL)->outer_size());
            held.reset();
        });
        app.exit(0);
    };
    const shell::GuiOutcome outcome = shell::gtk::run_gtk(paths, shell::ShellConfig{}, hooks);
    EXPECT_EQ(outcome.status, 0);
    GList* toplevels = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(toplevels), 0u) << "the window outlived the loop";
    g_list_free(toplevels);

    go.set_value();
    auto answer = asked.get_future();
    if (answer.wait_for(DEADLINE) != std::future_status::ready) {
        task.detach();
        FAIL() << "the task waits for a loop that has ended";
    }
    EXPECT_FALSE(answer.get().has_value());
    task.join();
}

}  // namespace

// The command line needs no window: GTK and WebKit stay out of the process.
TEST(CommandLineStart, MapsNoWindowLibraries) {
    test_support::TempDir dir("ostrel-cli-start");
    std::vector<std::string> env(environ, environ + env_count());
    env.push_back("LD_DEBUG=libs");
    env.push_back("OSTREL_DATA_DIR=" + dir.path().string());
    const std::vector<std::vector<std::string>> runs = {
        {"--help"}, {"new", "--help"}, {"--json", "new", "--name", "Book", "--path", (dir.path() / "book").string()}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front() + " " + args.back());
        std::vector<std::string> argv{OSTREL_EXE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        Child run(argv, env, dir.path() / "out", dir.path() / "err");
        const auto status = run.wait_exit(DEADLINE);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        const std::string loaded = slurp(dir.path() / "err");
        ASSERT_NE(loaded.find("calling init"), std::string::npos) << "the loader said nothing";
        for (const char* library : {"libgtk-3", "libwebkit2gtk", "ostrel-vivividi-window"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
    }
}

// The environment of a later launch with its folders in `dir`: no display, no runtime folder,
// no TMPDIR of ours, and the settings given.
std::vector<std::string> later_launch_env(const fs::path& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (std::size_t i = 0; environ[i] != nullptr; ++i) {
        const std::string entry = environ[i];
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "XDG_RUNTIME_DIR" && name != "TMPDIR" &&
            !name.starts_with("OSTREL_"))
            env.push_back(entry);
    }
    for (const std::string& e :
         {"OSTREL_DATA_DIR=" + (dir / "data").string(), "OSTREL_LOG_DIR=" + (dir / "logs").string(),
          "OSTREL_TEMP_DIR=" + (dir / "temp").string()})
        env.push_back(e);
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// An instance claimed in this process, keeping the arguments of the launches handed to it.
class ClaimedInstance {
public:
    ClaimedInstance(const fs::path& folder, const fs::path& data) {
        auto claimed = single_instance::claim(folder, single_instance::instance_key(data),
                                              single_instance::Launch{{"first"}, "/"});
        if (!claimed) {
            trouble_ = claimed.error().why;
            return;
        }
        auto* running = std::get_if<std::unique_ptr<single_instance::Instance>>(&*claimed);
        if (running == nullptr) {
            trouble_ = "no instance was running, yet the claim was handed over";
            return;
        }
        instance_ = std::move(*running);
        instance_->serve([this](single_instance::Launch launch) {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(launch.args));
        });
    }

    // Empty once the instance runs.
    const std::string& trouble() const { return trouble_; }

    // The arguments of the last launch handed over since the last look, if any.
    std::optional<std::vector<std::string>> take_last() {
        std::lock_guard lock(mutex_);
        if (received_.empty()) return std::nullopt;
        auto last = received_.back();
        received_.clear();
        return last;
    }

private:
    std::string trouble_;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> received_;
    std::unique_ptr<single_instance::Instance> instance_;  // last: stops serving before the rest goes
};

// A later launch is handed to the running instance before any window is thought of: it needs
// no display and maps no window library, whether a display is named or not.
TEST(SecondLaunch, HandsItsArgumentsOverWithoutTheWindowLibraries) {
    test_support::TempDir dir("ostrel-second-launch");
    const fs::path data = dir.path() / "data";
    const fs::path runtime = dir.path() / "run";
    fs::create_directories(runtime / "ostrel-vivividi");
    fs::permissions(runtime, fs::perms::owner_all);
    fs::permissions(runtime / "ostrel-vivividi", fs::perms::owner_all);
    ClaimedInstance running(runtime / "ostrel-vivividi", data);
    ASSERT_EQ(running.trouble(), "");

    const std::vector<std::string> args{OSTREL_EXE_PATH, "/some/project folder", "--json"};
    for (const std::string display : {"", ":4242"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        std::vector<std::string> env =
            later_launch_env(dir.path(), {"XDG_RUNTIME_DIR=" + runtime.string(), "LD_DEBUG=libs"});
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        Child second(args, env, dir / "out", dir / "err");
        const auto status = second.wait_exit(DEADLINE);
        ASSERT_TRUE(status) << "the second launch did not end";
        const std::string err = slurp(dir / "err");
        EXPECT_EQ(*status, 0) << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
        ASSERT_NE(err.find("calling init"), std::string::npos) << "the loader said nothing";
        for (const char* library : {"libgtk-3", "libwebkit2gtk", "ostrel-vivividi-window"})
            EXPECT_EQ(err.find(library), std::string::npos) << library << " was loaded";
        EXPECT_EQ(running.take_last(), args) << "nothing, or something else, reached the running instance";
    }
}

// Without a runtime folder every launch of a user meets in the one folder under /tmp, whatever
// TMPDIR says; and a later launch hands over the folder its PATH names from its own working
// folder, made absolute.
TEST(SecondLaunch, ReachesTheInstanceFromAnyFolderWithThePathItNames) {
    test_support::TempDir dir("ostrel-second-launch");
    const fs::path shared = fs::path("/tmp") / ("ostrel-vivividi-" + std::to_string(::geteuid()));
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::owner_all);
    ClaimedInstance running(shared, dir.path() / "data");
    ASSERT_EQ(running.trouble(), "");

    const fs::path projects = dir.path() / "projects";
    const std::string summer = (projects / "夏の物語").string();
    fs::create_directories(dir.path() / "elsewhere");
    struct Case {
        std::string path;
        fs::path cwd;
        std::string handed;
    } cases[] = {
        {summer, dir.path(), summer},
        {"夏の物語", projects, summer},
        {"./夏の物語/", projects, summer},
        {"projects//夏の物語", dir.path(), summer},
        {"../projects/夏の物語", dir.path() / "elsewhere", summer},
    };
    fs::create_directories(projects);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " from " + c.cwd.string());
        Child later({OSTREL_EXE_PATH, "--json", c.path, "more"},
                    later_launch_env(dir.path(), {"TMPDIR=" + (dir.path() / "elsewhere").string()}), dir / "out",
                    dir / "err", c.cwd);
        const auto status = later.wait_exit(DEADLINE);
        ASSERT_TRUE(status) << "the later launch did not end";
        EXPECT_EQ(*status, 0) << slurp(dir / "err");
        EXPECT_EQ(running.take_last(), (std::vector<std::string>{OSTREL_EXE_PATH, "--json", c.handed, "more"}));
    }
}

// However long the runtime folder, the first launch becomes the instance and a later one
// reaches it; a launch that meets a lock nobody answers for says so, and does not claim that
// an instance runs.
TEST(SecondLaunch, MeetsTheInstanceInALongRuntimeFolderAndTellsASilentLockApart) {
    test_support::TempDir dir("ostrel-second-launch");
    fs::path runtime = dir.path();
    while (runtime.native().size() <= 110) runtime /= "a-runtime-folder-of-some-length";
    fs::create_directories(runtime / "ostrel-vivividi");
    fs::permissions(runtime, fs::perms::owner_all);
    fs::permissions(runtime / "ostrel-vivividi", fs::perms::owner_all);
    const std::vector<std::string> env = later_launch_env(dir.path(), {"XDG_RUNTIME_DIR=" + runtime.string()});
    const std::vector<std::string> args{OSTREL_EXE_PATH, "/some/project"};
    {
        ClaimedInstance running(runtime / "ostrel-vivividi", dir.path() / "data");
        ASSERT_EQ(running.trouble(), "");
        Child later(args, env, dir / "out", dir / "err");
        EXPECT_EQ(later.wait_exit(DEADLINE), std::optional<int>(0)) << slurp(dir / "err");
        EXPECT_EQ(running.take_last(), args);
    }

    // The lock of an instance that is still starting, or hangs: no socket answers for it.
    const auto lock_path = runtime / "ostrel-vivividi" / (single_instance::instance_key(dir.path() / "data") + ".lock");
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    Child later(args, env, dir / "out", dir / "err");
    EXPECT_EQ(later.wait_exit(DEADLINE), std::optional<int>(1));
    const std::string err = slurp(dir / "err");
    EXPECT_NE(err.find("another launch holds its single-instance lock: the launch that holds " + lock_path.string() +
                       " does not answer"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("already running"), std::string::npos) << err;
    ::close(held);
}
