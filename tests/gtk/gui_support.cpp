// The window tests' own pieces (gui_support.hpp). Xlib's headers are read here alone: their
// macros (None, Status, Bool) would reach the headers of the files compiled after this one.
#include "gtk/gui_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Runs a GTK program on a private X server and works it as a user would: key and pointer events go
// in, and the results are read from the window's pixels, from xwininfo and from the trace lines
// the program writes to standard error. SetUp makes a temporary folder and then starts the
// display; launch needs both, because the program's environment names that display and folders
// inside it. The dialog helpers then find windows, give them the focus and press keys. Since the
// program does not signal back directly, the helpers poll until a picture holds still or a trace
// line appears, and report failure when it does not.
extern char** environ;

namespace gui_test {

std::string slurp(const fs::path& path) { return test_support::read_file(path); }

std::vector<std::string> own_environment() {
    std::vector<std::string> env;
    for (std::size_t i = 0; environ[i] != nullptr; ++i) env.emplace_back(environ[i]);
    return env;
}

// The pointer arrays for execve are built before the fork, so the child has only system calls left
// to make. argv is taken by value and env is copied because execve wants writable char pointers.
// args[0] must be a path, as execve does not search PATH. If the fork fails, pid_ is negative and
// both wait_exit() and stop() return at once.
Child::Child(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& out,
             const fs::path& err, const fs::path& cwd) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    // The child gets its own output files and its own process group, the group that stop()
    // signals. The files are truncated, so a second start with the same names begins with empty
    // output.
    if (pid_ == 0) {
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::setpgid(0, 0);
        // 126 tells a folder that could not be entered from 127, a program that could not be
        // started; wait_exit() hands either back as an ordinary exit code.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // also here: stop() may come before the child ran
}

// Polls without blocking until the process has ended or the limit has passed; nullopt means it is
// still running. A limit of 0ms looks exactly once, since the deadline is checked after waitpid.
// After the process is reaped pid_ is -1, so later calls skip the loop and return the stored
// status.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // Death by signal is reported the way a shell does it: SIGTERM, signal 15, becomes
            // 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
    return status_;
}

void Child::stop() {
    // Without this check a pid_ of -1 would turn the group signal below into kill(1, ...), and 0
    // would signal the test's own group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // Ten seconds for an orderly end, then SIGKILL, which cannot be caught; the second wait reaps
    // the process.
    if (!wait_exit(10s)) {
        ::kill(-pid_, SIGKILL);
        wait_exit(10s);
    }
}

// Runs a command to its end and returns its standard output; its error output goes to /dev/null.
// The exit status is not passed on, so a command that could not start looks like one that printed
// nothing. argv[0] must be a path, which is why tools_ holds the found paths.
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
    // The pipe is drained before waitpid: a command that prints more than the pipe holds would
    // otherwise block on its write while this process waits for it. The loop ends at end of file,
    // which comes only because the write end was closed here first.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// Reads the first number after a label in xwininfo's text: "Width: 800" gives 800, and a negative
// position keeps its sign. nullopt when the label is missing or no number follows it.
std::optional<int> field(const std::string& text, const std::string& name) {
    // The name goes into the pattern unescaped, so it must hold no characters that are special in
    // a regular expression.
    const std::regex pattern(name + R"(:\s+(-?\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) return std::nullopt;
    return std::stoi(m[1]);
}

// The search moves on by one character after each match, so overlapping matches count: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

XConnection::XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window not yet viewable refuses the focus and has no picture: the test then sees
    // nothing happen and shows it, instead of Xlib ending the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XConnection::~XConnection() {
    // The pointer is null when the display could not be opened, and XCloseDisplay must not be
    // given null.
    if (display_) XCloseDisplay(display_);
}

void Keyboard::focus(const std::string& window_id) {
    // RevertToParent decides where the focus goes once this window has gone: to its nearest
    // viewable ancestor. answer_dialog() counts on that when a dialog closes. The XSync makes the
    // server handle the request before the caller asks who has the focus.
    XSetInputFocus(display_, window(window_id), RevertToParent, CurrentTime);
    XSync(display_, False);
}

bool Keyboard::has_focus(const std::string& window_id) {
    Window focused = 0;
    int revert_to = 0;
    XGetInputFocus(display_, &focused, &revert_to);
    return focused == window(window_id);
}

// Modifiers go down in the order given and come up in reverse, as fingers do; one left down would
// change the next key. The single XSync at the end sends the whole chord and waits until the
// server has taken it.
void Keyboard::press(std::vector<KeySym> modifiers, KeySym key) {
    for (KeySym m : modifiers) send(m, true);
    send(key, true);
    send(key, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) send(*m, false);
    XSync(display_, False);
}

void Keyboard::type(const std::string& text) {
    for (const char c : text) {
        // Letters and digits have keysyms equal to their character codes, 'a' being 0x61 in both,
        // so the cast is enough for them.
        const KeySym sym = c == '/'   ? XK_slash
                           : c == '-' ? XK_minus
                           : c == '_' ? XK_underscore
                           : c == '.' ? XK_period
                           : c == ' ' ? XK_space
                                      : static_cast<KeySym>(c);
        const KeyCode code = XKeysymToKeycode(display_, sym);
        // A key whose plain symbol is not the wanted one is pressed with Shift: the key for 'A'
        // gives 'a' when unshifted, so 'A' needs Shift and 'a' does not. Symbols that sit on a
        // third level of the keyboard cannot be typed this way.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
        press(shifted ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{}, sym);
    }
}

void Keyboard::send(KeySym sym, bool down) {
    // XTest events enter the server like those of a real keyboard and go to whichever window has
    // the focus, so focus must be set beforehand. They may wait in Xlib's buffer until press()
    // syncs.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
}

void Pointer::move(int x, int y) {
    // The coordinates are those of the whole screen, not of a window.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void Pointer::click() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

// Returns the window's raw pixel bytes, for comparing one picture with another. Empty means the
// window has gone, is not viewable or could not be read.
std::string Screen::picture(const std::string& window_id) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window(window_id), &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage* image = XGetImage(display_, window(window_id), 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    // The bytes are copied out before XDestroyImage frees them. The size counts whole lines with
    // their padding: 3200 bytes a line and 600 lines make 1920000 bytes.
    std::string pixels(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return pixels;
}

namespace {

// A window not yet drawn shows its background, one colour all over.
bool drawn(const std::string& pixels) {
    // Compares each four-byte pixel with the first and stops at the first that differs. An empty
    // picture never enters the loop and so counts as not drawn.
    for (std::size_t at = 4; at + 4 <= pixels.size(); at += 4)
        if (pixels.compare(at, 4, pixels, 0, 4) != 0) return true;
    return false;
}

}  // namespace

// True once the picture is drawn, differs from from_ and equals the one taken at the previous
// call. With from_ as A, the pictures A, B, B give false, false, true: the first B may still be
// changing. Each call stores its picture, so this is meant to be called repeatedly.
bool PictureWatch::settled() {
    std::string now = screen_.picture(window_);
    const bool still = drawn(now) && now != from_ && now == last_;
    last_ = std::move(now);
    return still;
}

// The JSON dump adds the quotes and escapes that the trace line carries, so the result can be
// searched for as it stands: focus Quit becomes "focus Quit" in quotes.
std::string probe_line(const std::string& what) { return "ipc: page event probe " + nlohmann::json(what).dump(); }

// Takes the lock without waiting; when another holder has it, held_ stays false. O_CLOEXEC matters
// because flock belongs to the open file, and a program started meanwhile would otherwise inherit
// the descriptor and keep the lock after release().
HeldLock::HeldLock(const fs::path& folder)
    : fd_(::open((folder / ".lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void HeldLock::release() {
    // Closing the descriptor gives up the lock, and setting fd_ to -1 makes a second call
    // harmless.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = false;
}

void GuiTest::SetUp() {
    for (const char* tool : {"Xvfb", "xwininfo", "import", "identify"}) {
        auto found = find_program(tool);
        if (!found) {
            // With CI set, a missing tool fails the test instead of skipping it, so the window
            // checks cannot drop out there unnoticed. Both macros return from SetUp, so no display
            // is started.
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

void GuiTest::TearDown() {
    // The program goes first, since it uses the bus and the display; the folder goes last, because
    // the processes keep their output files in it.
    app_.reset();
    session_bus_.reset();
    xvfb_.reset();
    dir_.reset();
}

void GuiTest::start_display() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // With -displayfd Xvfb picks a free display number itself and writes it to the given
    // descriptor, so tests running side by side do not collide. The descriptor survives the exec
    // because plain pipe() does not set close-on-exec.
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{tools_["Xvfb"].string(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp", "-noreset"},
        own_environment(), root_ / "xvfb.out", root_ / "xvfb.err");
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + DEADLINE;
    // The number can arrive in pieces, and only the newline shows it is whole: "12" then "3\n"
    // becomes ":123". Should Xvfb die, read returns 0 and the loop ends early, as this process has
    // closed its own write end. The 500 ms poll lets the deadline be checked again.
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

// Starts from the test's own environment, takes out what must not leak in and adds values that
// point into the given folders. The bus address is read here, so start_session_bus() has to come
// before the launch.
std::vector<std::string> GuiTest::app_env(const fs::path& folders) const {
    std::vector<std::string> env;
    for (std::size_t i = 0; environ[i] != nullptr; ++i) {
        const std::string entry = environ[i];
        const std::string name = entry.substr(0, entry.find('='));
        // Names set below are removed first, since a name listed twice leaves it to the reader
        // which value counts. WAYLAND_DISPLAY is removed without a replacement, so that GTK opens
        // its window on the X display. The bus address goes only when the test has a bus of its
        // own.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.starts_with("OSTREL_") || name.starts_with("XDG_") ||
            name == "HOME" || name == "TMPDIR" || (!session_bus_address_.empty() && name == "DBUS_SESSION_BUS_ADDRESS"))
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
             std::string("GSETTINGS_BACKEND=memory")})
        env.push_back(e);
    // On a session bus of the test's own the window shows its accessibility tree there.
    if (session_bus_address_.empty())
        env.push_back("NO_AT_BRIDGE=1");
    else
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_bus_address_);
    return env;
}

// The daemon is ready for clients once its socket exists, and only then is the address recorded.
// False means that dbus-daemon is not installed or its socket did not appear in time.
bool GuiTest::start_session_bus() {
    const auto daemon = find_program("dbus-daemon");
    if (!daemon) return false;
    const fs::path socket = root_ / "session-bus";
    session_bus_ = std::make_unique<Child>(
        std::vector<std::string>{daemon->string(), "--session", "--nofork", "--address=unix:path=" + socket.string()},
        own_environment(), root_ / "bus.out", root_ / "bus.err");
    if (!eventually([&] { return fs::exists(socket); })) return false;
    session_bus_address_ = "unix:path=" + socket.string();
    return true;
}

// Output goes to <name>.out and <name>.err in the test's folder, and starting again under the same
// name empties both. Reports and counts read from them then belong to the newest start.
std::unique_ptr<Child> GuiTest::launch(const std::vector<std::string>& args, const std::string& name,
                                       const std::string& exe, const fs::path& cwd) {
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, app_env(), root_ / (name + ".out"), root_ / (name + ".err"), cwd);
}

std::unique_ptr<Child> GuiTest::launch_probe(const std::vector<std::string>& args) {
    return launch(args, "app", OSTREL_PROBE_EXE_PATH);
}

std::unique_ptr<Child> GuiTest::launch_watched(const std::vector<std::string>& args, const fs::path& cwd) {
    return launch(args, "app", OSTREL_WATCHED_EXE_PATH, cwd);
}

void GuiTest::make_app_folders(const fs::path& folders) {
    for (const char* sub : {"data", "logs", "temp", "run", "home", "cache", "config"})
        fs::create_directories(folders / sub);
    // The XDG rules ask that the runtime folder be open to its owner alone.
    fs::permissions(folders / "run", fs::perms::owner_all);
    // A text cursor that holds still, so that a window's picture can too.
    fs::create_directories(folders / "config" / "gtk-3.0");
    std::ofstream(folders / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink = false\n";
}

// nullopt while no window has that title. A position that cannot be read becomes -1 and a size
// becomes 0.
std::optional<WindowInfo> GuiTest::find_window() {
    const std::string text = capture({tools_["xwininfo"].string(), "-display", display_, "-name", "Ostrel Vivividi"});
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

// Lists the direct children of the root window, which is where top-level windows sit when no
// window manager wraps them. Only viewable windows strictly wider than min_width count, which
// leaves out the small ones toolkits keep for themselves.
std::vector<std::string> GuiTest::shown_windows(int min_width) {
    std::vector<std::string> ids;
    const std::string tree = capture({tools_["xwininfo"].string(), "-display", display_, "-root", "-children"});
    const std::regex id(R"(^\s+(0x[0-9a-fA-F]+) )", std::regex::multiline);
    for (std::sregex_iterator it(tree.begin(), tree.end(), id), end; it != end; ++it) {
        const std::string info = capture({tools_["xwininfo"].string(), "-display", display_, "-id", (*it)[1].str()});
        if (info.find("IsViewable") != std::string::npos && field(info, "Width").value_or(0) > min_width)
            ids.push_back((*it)[1].str());
    }
    return ids;
}

// Takes a screenshot and has identify count its distinct colours; a window that shows only its
// background has 1. No answer from identify gives 0.
int GuiTest::window_colours(const std::string& id) {
    const auto shot = root_ / "window.png";
    capture({tools_["import"].string(), "-display", display_, "-window", id, shot.string()});
    const std::string colours = capture({tools_["identify"].string(), "-format", "%k", shot.string()});
    return colours.empty() ? 0 : std::atoi(colours.c_str());
}

// First the window, then the answered text in the program's trace; each wait has its own time
// limit.
std::optional<WindowInfo> GuiTest::wait_for_window(const std::string& answered) {
    std::optional<WindowInfo> window;
    if (!eventually([&] { return (window = find_window()).has_value(); })) return std::nullopt;
    if (!eventually([&] { return app_err().find(answered) != std::string::npos; })) return std::nullopt;
    return window;
}

// Waits for two pictures in a row that are equal and not empty. When that never happens the last
// picture is returned all the same, and it may be empty.
std::string GuiTest::steady_picture(const std::string& window_id) {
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

// Returns the text of the newest report of one kind, or an empty string when there is none. The
// trace line "focus Keep writing" gives Keep writing for the kind focus.
std::string GuiTest::last_report(const std::string& kind, const std::string& name) const {
    const std::string err = slurp(root_ / (name + ".err"));
    const std::string mark = "ipc: page event probe \"" + kind + " ";
    const auto at = err.rfind(mark);
    if (at == std::string::npos) return {};
    // The mark ends with the opening quote, the kind and a space. Stepping back by the kind's
    // length plus 2 lands on the quote, where the JSON string begins: for page that is 6
    // characters.
    const auto start = at + mark.size() - kind.size() - 2;
    // A line still being written does not parse; with exceptions turned off that gives a value
    // that is no string, and so an empty report which the next poll replaces.
    const auto line = nlohmann::json::parse(err.substr(start, err.find('\n', at) - start), nullptr, false);
    return line.is_string() ? line.get<std::string>().substr(kind.size() + 1) : std::string();
}

// The texts must all stand in the same newest page report, not spread over several.
bool GuiTest::page_shows(const std::vector<std::string>& texts, const std::string& name) {
    return eventually([&] {
        const std::string page = last_report("page", name);
        for (const auto& text : texts)
            if (page.find(text) == std::string::npos) return false;
        return true;
    });
}

bool GuiTest::tab_to(Keyboard& keyboard, const std::string& label) {
    const std::string mark = "ipc: page event probe \"focus ";
    for (int presses = 0; presses < 20; ++presses) {
        if (last_report("focus") == label) return true;
        // Counted before the key is pressed, so that the wait below ends on a new focus report and
        // not on an old one. Without that wait the next round would compare a stale label and tab
        // past the target.
        const std::size_t before = occurrences(app_err(), mark);
        keyboard.press({}, XK_Tab);
        test_support::eventually([&] { return occurrences(app_err(), mark) > before; }, 20s, 100ms);
    }
    // Looks once more, since the twentieth press is not followed by another round.
    return last_report("focus") == label;
}

bool GuiTest::choose_new_project_folder(Keyboard& keyboard, const WindowInfo& window, const fs::path& folder) {
    keyboard.press({XK_Control_L}, XK_n);
    // It opens at home: a key for home would show nothing new, and a step is taken as done only
    // once the dialog shows its effect.
    return answer_dialog(keyboard, window, "ipc: event new-project-request " + nlohmann::json(folder.string()).dump(),
                         {[&] { keyboard.press({XK_Control_L}, XK_l); }, [&] { keyboard.type(folder.string()); }});
}

bool GuiTest::answer_file_dialog(Keyboard& keyboard, const WindowInfo& window, const fs::path& path,
                                 const std::string& chosen) {
    // The dialog opens on its recent files, where a typed path cannot be chosen: home first,
    // then the path typed into the location field.
    return answer_dialog(keyboard, window, chosen,
                         {[&] { keyboard.press({XK_Alt_L}, XK_Home); }, [&] { keyboard.press({XK_Control_L}, XK_l); },
                          [&] { keyboard.type(path.string()); }});
}

bool GuiTest::answer_save_dialog(Keyboard& keyboard, const WindowInfo& window, const fs::path& path,
                                 const std::string& chosen) {
    // The name field has the keyboard, the offered name in it: the whole path typed over it.
    return answer_dialog(keyboard, window, chosen,
                         {[&] { keyboard.press({XK_Control_L}, XK_a); }, [&] { keyboard.type(path.string()); }});
}

// Expects exactly two windows on show, the given one and its dialog, and returns the one whose id
// differs. The ids compare as text because both come from xwininfo in the same form.
std::optional<std::string> GuiTest::dialog_over(const WindowInfo& window) {
    std::vector<std::string> shown;
    if (!eventually([&] { return (shown = shown_windows()).size() == 2; })) return std::nullopt;
    return shown.front() == window.id ? shown.back() : shown.front();
}

std::string GuiTest::window_title(const std::string& id) {
    const std::string info = capture({tools_["xwininfo"].string(), "-display", display_, "-id", id});
    std::smatch m;
    // The match runs to the last quote on the line, so a title that itself holds quotes comes back
    // whole.
    if (!std::regex_search(info, m, std::regex(R"re(Window id: 0x[0-9a-fA-F]+ "(.*)")re"))) return "";
    return m[1];
}

// Finds the dialog, waits until it is drawn, gives it the focus, carries out the steps, presses
// Return until the choice appears in the trace, and hands the focus back to the window. chosen is
// the trace text that proves the choice; false means that one of these stages did not happen in
// time.
bool GuiTest::answer_dialog(Keyboard& keyboard, const WindowInfo& window, const std::string& chosen,
                            const std::vector<std::function<void()>>& steps) {
    const auto over = dialog_over(window);
    if (!over) return false;
    const std::string& dialog = *over;
    Screen screen(display_);
    if (!screen.open()) return false;
    // Keys reach the dialog's widgets once it is drawn and holds the focus.
    PictureWatch watch(screen, dialog);
    if (!eventually([&] { return watch.settled(); })) return false;
    // The focus is asked for again at each poll, because a window that is not yet viewable refuses
    // it.
    if (!eventually([&] {
            keyboard.focus(dialog);
            return keyboard.has_focus(dialog);
        }))
        return false;
    // Each step's effect on show before the next.
    for (const auto& step : steps) {
        // The watch starts over before the step, so that the picture must change and then hold
        // still. Started afterwards, it could miss a change that had already been drawn.
        watch.start_over();
        step();
        if (!eventually([&] { return watch.settled(); })) return false;
    }
    // Return takes the completion, enters a folder, then chooses; it is pressed again only
    // while the dialog still holds the keyboard and once it shows what the last press did.
    const std::size_t chosen_before = occurrences(app_err(), chosen);
    // The count must grow; finding the text is not enough, as an earlier dialog may have left the
    // same line in the trace.
    const auto was_chosen = [&] { return occurrences(app_err(), chosen) > chosen_before; };
    for (int presses = 0; presses < 3 && !was_chosen() && keyboard.has_focus(dialog); ++presses) {
        watch.start_over();
        keyboard.press({}, XK_Return);
        eventually([&] { return was_chosen() || watch.settled(); });
    }
    if (!eventually(was_chosen)) return false;
    // No window manager gives the keyboard back: the dialog's focus reverts to the root window
    // once it has gone, so the window takes it only after that.
    return eventually([&] { return shown_windows() == std::vector<std::string>{window.id}; }) && eventually([&] {
               keyboard.focus(window.id);
               return keyboard.has_focus(window.id);
           });
}

std::optional<WindowInfo> GuiTest::launch_showing(const fs::path& folder) {
    // The new program starts before the assignment lets go of the old one, and both write to
    // app.err, so an earlier program should have ended before this call.
    app_ = launch_watched({folder.string()});
    return showing(folder);
}

std::optional<WindowInfo> GuiTest::showing(const fs::path& folder) {
    auto window = wait_for_window("ipc: update_menu_labels ok");
    if (!window || !page_shows({folder.string(), "Main Bind", "Close Project"})) return std::nullopt;
    // The opened project joins the recent ones and the menu is labelled again: a key sent
    // before that reaches a menu being rebuilt, and the page has it.
    if (!eventually([&] { return occurrences(app_err(), "ipc: update_menu_labels ok") >= 2; })) return std::nullopt;
    return window;
}

// A negative right moves left that many menus: -1 presses Left once. The fixed pauses give the
// menu time to react, since nothing here reports that it has opened.
void GuiTest::choose_menu_entry(Keyboard& keyboard, int right, int down) {
    keyboard.press({}, XK_F10);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < right; ++i) keyboard.press({}, XK_Right);
    for (int i = 0; i > right; --i) keyboard.press({}, XK_Left);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < down; ++i) keyboard.press({}, XK_Down);
    std::this_thread::sleep_for(300ms);
    keyboard.press({}, XK_Return);
}

fs::path GuiTest::recent_project(const std::string& name) {
    const auto parent = root_ / "projects";
    fs::create_directories(parent);
    // This command runs with the test's own environment, not the one from app_env(), so the recent
    // list is written by hand below.
    capture({OSTREL_EXE_PATH, "new", "--name", name, "--path", parent.string()});
    const auto folder = parent / name;
    // The list is replaced, not extended: after two calls only the second project is in it.
    std::ofstream(root_ / "data" / "recent_projects.json") << nlohmann::json::array({recent_entry(name, folder)});
    return folder;
}

fs::path GuiTest::recent_project_with_chapter(const std::string& name, const std::string& text) {
    const auto folder = recent_project(name);
    const auto file = root_ / "chapter.txt";
    // The unnamed stream is closed at the end of this statement, so the import reads the whole
    // text.
    std::ofstream(file) << text;
    capture({OSTREL_EXE_PATH, "import", "--file", file.string(), "--project", folder.string()});
    return folder;
}

nlohmann::json GuiTest::recent_entry(const std::string& name, const fs::path& folder) {
    return {{"name", name}, {"path", folder.string()}, {"last_node_id", nullptr}};
}

nlohmann::json GuiTest::saved_recent() const {
    // A file that is missing or half written gives a discarded value instead of an exception, so a
    // test can poll this.
    return nlohmann::json::parse(slurp(root_ / "data" / "recent_projects.json"), nullptr, false);
}

}  // namespace gui_test
