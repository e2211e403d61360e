// The window and its shell: the window opens (without the HTTP client), comes back where it was
// left, takes the edit keys, closes in order, keeps its page, and a later launch reaches the
// running instance without the window libraries.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include <gtk/gtk.h>

#include "gtk/gtk_shell.hpp"
#include "gtk/gui_support.hpp"
#include "gtk/web_assets.hpp"
#include "single_instance/single_instance.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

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

// The environment of a later launch with its folders in `dir`: no display, no runtime folder,
// no TMPDIR of ours, and the settings given.
std::vector<std::string> later_launch_env(const fs::path& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (const std::string& entry : own_environment()) {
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

}  // namespace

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

// The window's start reads no HTTP client: libcurl and the libraries it pulls in (TLS, LDAP,
// SSH, …) come at the first download, not before the welcome view.
TEST_F(GuiTest, TheStartLoadsNoHttpClient) {
    std::vector<std::string> env = app_env();
    env.push_back("LD_DEBUG=libs");
    app_ =
        std::make_unique<Child>(std::vector<std::string>{OSTREL_EXE_PATH}, env, root_ / "app.out", root_ / "app.err");
    ASSERT_TRUE(eventually([&] { return app_err().find("ipc: get_recent_projects ok") != std::string::npos; }))
        << app_err().substr(0, 2000);
    // The loader's lines of the application's process, not of WebKit's.
    const std::string own = std::to_string(app_->pid()) + ":";
    std::istringstream lines(app_err());
    std::size_t inits = 0;
    for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.starts_with(own) || line.find("calling init:") == std::string::npos) continue;
        ++inits;
        EXPECT_EQ(line.find("libcurl"), std::string::npos) << line;
    }
    EXPECT_GT(inits, 0u) << "the loader said nothing";
    app_->stop();
}

// The command line needs no window: GTK and WebKit stay out of the process, and the HTTP client
// until a download.
TEST(CommandLineStart, MapsNoWindowLibraries) {
    test_support::TempDir dir("ostrel-cli-start");
    std::vector<std::string> env = own_environment();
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
        for (const char* library : {"libgtk-3", "libwebkit2gtk", "ostrel-vivividi-window", "libcurl"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
    }
}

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

// The page as built into the window: what index.html loads before the welcome view can show
// (its module and the modules it preloads) is a small part of the page, without the editor or
// the plots (known by the class names they give what they draw), which come in a module of
// their own after the first paint. Each language's labels (known by the welcome view's heading)
// are a module of their own, so the start reads only the language it shows.
TEST(PageBundle, TheWelcomeViewLoadsNeitherTheEditorNorThePlots) {
    const auto index = shell::gtk::find_asset("/index.html");
    ASSERT_TRUE(index && *index);
    const std::string& html = (*index)->bytes;
    std::vector<std::string> first{"/app.js"};
    const std::string preload = "<link rel=\"modulepreload\" href=\"";
    for (auto at = html.find(preload); at != std::string::npos; at = html.find(preload, at + 1)) {
        const auto from = at + preload.size();
        first.push_back("/" + html.substr(from, html.find('"', from) - from));
    }
    EXPECT_NE(html.find("<script type=\"module\" src=\"app.js\">"), std::string::npos) << html;
    std::size_t compressed = 0;
    std::string loaded_later;
    std::map<std::string, std::vector<std::string>> labelled;  // a language's heading → the modules that hold it
    for (const auto& asset : shell::gtk::embedded_assets()) {
        if (!asset.path.ends_with(".js")) continue;
        const auto served = shell::gtk::find_asset(asset.path);
        ASSERT_TRUE(served && *served) << asset.path;
        for (const char* heading : {"最近のプロジェクト", "Recent projects"})
            if ((*served)->bytes.find(heading) != std::string::npos) labelled[heading].emplace_back(asset.path);
        if (std::find(first.begin(), first.end(), asset.path) == first.end()) {
            loaded_later += (*served)->bytes;
            continue;
        }
        compressed += asset.brotli.size();
        for (const char* later : {"ProseMirror-", "u-legend"})
            EXPECT_EQ((*served)->bytes.find(later), std::string::npos) << asset.path << " holds " << later;
    }
    EXPECT_LE(compressed, 60u * 1024) << "bytes compressed before the first paint";
    ASSERT_EQ(labelled.size(), 2u);
    const auto& ja = labelled["最近のプロジェクト"];
    const auto& en = labelled["Recent projects"];
    ASSERT_EQ(ja.size(), 1u) << testing::PrintToString(ja);
    ASSERT_EQ(en.size(), 1u) << testing::PrintToString(en);
    EXPECT_NE(ja.front(), en.front()) << "one module holds the labels of both languages";
    for (const char* later : {"ProseMirror-", "u-legend"})
        EXPECT_NE(loaded_later.find(later), std::string::npos) << later;
}

}  // namespace gui_test
