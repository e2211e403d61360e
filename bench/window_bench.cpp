// The page's own times in the real window (WebKitGTK on a private Xvfb): a key typed into a
// chapter of 1,000 and of 200,000 characters, from its keydown to the paint that shows it, and
// a node of 25,000 characters and one of about 1 MB opened, from the page's call for its
// content to the paint of it, and a paste of 20,000 and of 200,000 characters, from its event
// to the paint of the last of it. The page reports them itself (tests/gtk/bench/bench.js, served
// beside the UI by the benchmark's window module); keys go through XTest as a writer's do.
// Compare the medians of one run: each pair's ratio is a counter.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

// Last: Xlib's macros would reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto DEADLINE = 60s;

struct Folder {
    std::string path = "/tmp/ostrel-window-bench-XXXXXX";
    Folder() {
        if (!::mkdtemp(path.data())) std::abort();
    }
    ~Folder() { fs::remove_all(path); }
};

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& err,
            int keep_fd = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
        ::setpgid(0, 0);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(50ms))
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The environment this benchmark was started with.
std::vector<std::string> inherited_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Xvfb on a display of its own, which it names through -displayfd.
struct Display {
    pid_t pid = -1;
    std::string name;
    explicit Display(const fs::path& folder) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                     "-noreset"},
                    inherited_environment(), folder / "xvfb.err", fds[1]);
        ::close(fds[1]);
        std::string number;
        for (auto until = Clock::now() + DEADLINE; Clock::now() < until && number.find('\n') == std::string::npos;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) continue;
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) name = ":" + number.substr(0, number.find('\n'));
    }
    ~Display() { stop(pid); }
};

// What every benchmark here runs in: a folder of its own, an Xvfb on it and the environment
// the benchmark was started with.
struct Stage {
    Folder folder;
    Display display{folder.path};
    std::vector<std::string> env = inherited_environment();
};

// The stage, or none (the run marked skipped) when Xvfb did not start.
std::unique_ptr<Stage> set_stage(benchmark::State& state) {
    auto stage = std::make_unique<Stage>();
    if (!stage->display.name.empty()) return stage;
    state.SkipWithError("Xvfb did not start");
    return nullptr;
}

// A chapter of `chars` characters in lines of a hundred, as a writer's plain text.
fs::path chapter_text(const fs::path& folder, std::size_t chars) {
    static const std::u32string kana =
        U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん";
    std::mt19937 random(static_cast<unsigned>(chars));
    std::string text;
    for (std::size_t written = 0; written < chars; ++written) {
        const char32_t c = written % 100 == 99 ? U'。' : kana[random() % kana.size()];
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
        if (written % 100 == 99) text += '\n';
    }
    const fs::path file = folder / ("chapter-" + std::to_string(chars) + ".txt");
    std::ofstream(file, std::ios::binary) << text << '\n';
    return file;
}

// A project whose one chapter holds that text: the window opens it at its start.
fs::path project_of(const fs::path& folder, std::size_t chars, const std::vector<std::string>& env) {
    const std::string name = "bench-" + std::to_string(chars);
    const fs::path text = chapter_text(folder, chars);
    for (const auto& argv :
         std::vector<std::vector<std::string>>{{OSTREL_EXE_PATH, "new", "--name", name, "--path", folder.string()},
                                               {OSTREL_EXE_PATH, "import", "--file", text.string(), "--project",
                                                (folder / name).string(), "--format", "plaintext"}}) {
        const pid_t pid = start(argv, env, folder / "cli.err");
        ::waitpid(pid, nullptr, 0);
    }
    return folder / name;
}

std::vector<nlohmann::json> reports(const fs::path& err) {
    std::vector<nlohmann::json> out;
    const std::string text = slurp(err);
    const std::string mark = "ipc: page event bench ";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const auto start = at + mark.size();
        auto line = nlohmann::json::parse(text.substr(start, text.find('\n', start) - start), nullptr, false);
        if (line.is_object()) out.push_back(std::move(line));
    }
    return out;
}

std::vector<double> times(const fs::path& err, const std::string& kind) {
    std::vector<double> out;
    for (const auto& r : reports(err))
        if (r.value("kind", "") == kind) out.push_back(r.value("ms", 0.0));
    return out;
}

template <class F>
bool eventually(F condition) {
    for (auto until = Clock::now() + DEADLINE; Clock::now() < until; std::this_thread::sleep_for(100ms))
        if (condition()) return true;
    return false;
}

std::optional<Window> app_window(::Display* x) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) && name) {
                if (std::string(name) == "Ostrel Vivividi") found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    return found;
}

void tap(::Display* x, std::vector<KeySym> modifiers, KeySym key) {
    for (KeySym m : modifiers) XTestFakeKeyEvent(x, XKeysymToKeycode(x, m), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, *m), False, CurrentTime);
    XSync(x, False);
}

// The value below which a share `q` of the values lie (the nearest rank).
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

struct Figures {
    std::vector<double> keystrokes;
    double open_ms = 0;
    std::optional<double> paste_ms;
};

// The environment of a window on the display whose files go to the folder.
std::vector<std::string> window_environment(const Display& display, const fs::path& folder) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("OSTREL_") && !entry.starts_with("XDG_RUNTIME_DIR=") &&
            !entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CACHE_HOME="))
            env.push_back(entry);
    }
    for (const char* sub : {"data", "logs", "temp", "run"}) fs::create_directories(folder / sub);
    fs::permissions(folder / "run", fs::perms::owner_all);
    for (const std::string& e :
         {"DISPLAY=" + display.name, "OSTREL_DATA_DIR=" + (folder / "data").string(),
          "OSTREL_LOG_DIR=" + (folder / "logs").string(), "OSTREL_TEMP_DIR=" + (folder / "temp").string(),
          "XDG_RUNTIME_DIR=" + (folder / "run").string(), "XDG_DATA_HOME=" + (folder / "data").string(),
          "XDG_CACHE_HOME=" + (folder / "temp").string(), std::string("OSTREL_IPC_TRACE=1"),
          std::string("WEBKIT_DISABLE_COMPOSITING_MODE=1"), std::string("NO_AT_BRIDGE=1"),
          std::string("LIBGL_ALWAYS_SOFTWARE=1"), std::string("GSETTINGS_BACKEND=memory")})
        env.push_back(e);
    return env;
}

// The window on a display with folders of its own under `folder`, started on the project; its
// stderr (the page's reports among the shell's trace) goes to `err`.
pid_t launch_window(const Display& display, const fs::path& folder, const fs::path& project, const fs::path& err) {
    return start({OSTREL_BENCH_EXE_PATH, project.string()}, window_environment(display, folder), err);
}

// Ctrl+Q, and the window's end (forced after a while).
void quit(::Display* x, pid_t app) {
    tap(x, {XK_Control_L}, XK_q);
    for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(100ms))
        if (::waitpid(app, nullptr, WNOHANG) == app) break;
}

// The whole chapter copied and pasted at its end by keys, as a writer doubles a text (with Shift:
// as plain text); the page's time from the paste to the paint of the last of it.
std::optional<double> paste_chapter(::Display* x, const fs::path& err, bool plain) {
    std::vector<KeySym> paste{XK_Control_L};
    if (plain) paste.push_back(XK_Shift_L);
    for (const auto& [modifiers, key] : std::vector<std::pair<std::vector<KeySym>, KeySym>>{
             {{XK_Control_L}, XK_a}, {{XK_Control_L}, XK_c}, {{XK_Control_L}, XK_End}, {paste, XK_v}}) {
        tap(x, modifiers, key);
        std::this_thread::sleep_for(300ms);
    }
    if (!eventually([&] { return !times(err, "paste").empty(); })) return std::nullopt;
    return times(err, "paste").front();
}

enum class Paste { Not, AsCopied, Plain };

// One launch on the project: the open's time, then `keys` keys typed one after another, each
// once the last one's paint was reported, or the chapter pasted; Ctrl+Q ends it.
std::optional<Figures> run_window(const Display& display, const fs::path& folder, const fs::path& project, int keys,
                                  Paste paste = Paste::Not) {
    const fs::path err = folder / "window.err";
    const pid_t app = launch_window(display, folder, project, err);
    std::optional<Figures> figures;
    ::Display* x = XOpenDisplay(display.name.c_str());
    std::optional<Window> window;
    if (x && eventually([&] { return !times(err, "open").empty() && (window = app_window(x)); })) {
        figures = Figures{{}, times(err, "open").front(), std::nullopt};
        XSetInputFocus(x, *window, RevertToParent, CurrentTime);
        XSync(x, False);
        for (int i = 0; i < keys; ++i) {
            const std::size_t before = times(err, "keystroke").size();
            tap(x, {}, XK_a);
            if (!eventually([&] { return times(err, "keystroke").size() > before; })) break;
            std::this_thread::sleep_for(120ms);  // a writer's pace, not a burst
        }
        figures->keystrokes = times(err, "keystroke");
        if (paste != Paste::Not && !(figures->paste_ms = paste_chapter(x, err, paste == Paste::Plain))) figures.reset();
        quit(x, app);
    }
    if (x) XCloseDisplay(x);
    stop(app);
    return figures;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether a node file of the project holds the text.
bool on_disk(const fs::path& project, const std::string& text) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(project / "nodes", ec))
        if (entry.is_regular_file(ec) && slurp(entry.path()).find(text) != std::string::npos) return true;
    return false;
}

// A process's CPU time so far (user and system), in ms; its fields 14 and 15 of /proc/PID/stat.
double cpu_ms(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The web process the window started: the page runs there.
std::optional<pid_t> page_process(pid_t window) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(entry.path() / "stat");
        const auto after_name = stat.rfind(')');
        if (after_name == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream fields(stat.substr(after_name + 2));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == window) return std::stoi(name);
    }
    return std::nullopt;
}

struct Burst {
    std::vector<double> lags;  // per key, from its sending to the paint of it (wall clock)
    double last_lag = -1;      // the last key's
    double disk_ms = -1;       // from the last key's sending to the words in the node file
    // The CPU time a key cost the page's process and the window's, from the first key to the
    // words on disk: on a busy machine the lags grow with the load, these hardly.
    double page_cpu_per_key = 0;
    double window_cpu_per_key = 0;
};

// One launch on the project: `keys` letters at `per_second` keys a second without waiting for
// the page, then the node file watched until it holds them; Ctrl+Q ends it.
std::optional<Burst> run_burst(const Display& display, const fs::path& folder, const fs::path& project, int keys,
                               int per_second) {
    const fs::path err = folder / "window.err";
    const pid_t app = launch_window(display, folder, project, err);
    std::optional<Burst> burst;
    ::Display* x = XOpenDisplay(display.name.c_str());
    std::optional<Window> window;
    if (x && eventually([&] { return !times(err, "open").empty() && (window = app_window(x)); })) {
        XSetInputFocus(x, *window, RevertToParent, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(1s);  // the open's own work done
        const auto page = page_process(app);
        const double page_before = page ? cpu_ms(*page) : 0, window_before = cpu_ms(app);
        std::string typed;
        std::vector<double> sent;
        const auto gap = std::chrono::microseconds(1'000'000 / per_second);
        const auto begun = Clock::now();
        for (int i = 0; i < keys; ++i) {
            const char letter = static_cast<char>('a' + i % 26);
            tap(x, {}, XStringToKeysym(std::string(1, letter).c_str()));
            sent.push_back(wall_ms());
            typed += letter;
            std::this_thread::sleep_until(begun + gap * (i + 1));
        }
        burst = Burst{};
        for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(10ms))
            if (on_disk(project, typed)) {
                burst->disk_ms = wall_ms() - sent.back();
                break;
            }
        if (page) burst->page_cpu_per_key = (cpu_ms(*page) - page_before) / keys;
        burst->window_cpu_per_key = (cpu_ms(app) - window_before) / keys;
        eventually([&] { return times(err, "keystroke").size() >= static_cast<std::size_t>(keys); });
        for (const auto& r : reports(err)) {
            const auto n = r.value("n", 0);
            if (r.value("kind", "") != "keystroke" || n < 1 || n > keys) continue;
            burst->lags.push_back(r.value("at", 0.0) - sent[static_cast<std::size_t>(n - 1)]);
            if (n == keys) burst->last_lag = burst->lags.back();
        }
        quit(x, app);
    }
    if (x) XCloseDisplay(x);
    stop(app);
    return burst;
}

void BM_WindowKeystrokeAndOpen(benchmark::State& state) {
    const auto stage = set_stage(state);
    if (!stage) return;
    const auto& [folder, display, env] = *stage;
    const struct {
        const char* name;
        std::size_t chars;
        int keys;
    } cases[] = {{"1k", 1'000, 30}, {"200k", 200'000, 30}, {"25k", 25'000, 0}, {"1MB", 170'000, 0}};
    std::vector<std::optional<Figures>> figures;
    for (auto _ : state) {
        figures.clear();
        for (const auto& c : cases) {
            const fs::path run = fs::path(folder.path) / c.name;
            fs::create_directories(run);
            figures.push_back(run_window(display, run, project_of(run, c.chars, env), c.keys));
        }
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (!figures[i]) {
            state.SkipWithError((std::string("the window gave no figures for ") + cases[i].name).c_str());
            return;
        }
    }
    const double key_small = median(figures[0]->keystrokes), key_large = median(figures[1]->keystrokes);
    state.counters["key_1k_ms"] = key_small;
    state.counters["key_200k_ms"] = key_large;
    state.counters["key_ratio"] = key_small > 0 ? key_large / key_small : 0;
    state.counters["open_25k_ms"] = figures[2]->open_ms;
    state.counters["open_1MB_ms"] = figures[3]->open_ms;
    state.counters["open_ratio"] = figures[2]->open_ms > 0 ? figures[3]->open_ms / figures[2]->open_ms : 0;
}
BENCHMARK(BM_WindowKeystrokeAndOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

// A fast typist's burst on a long chapter: 200 keys at 40 a second into 200,000 characters. The
// page's lag behind each key (the median, and the last key's) and the time from the last key to
// the words in the node file.
void BM_WindowBurstToDisk(benchmark::State& state) {
    const auto stage = set_stage(state);
    if (!stage) return;
    const auto& [folder, display, env] = *stage;
    constexpr int KEYS = 200;
    std::optional<Burst> burst;
    for (auto _ : state) {
        const fs::path run = fs::path(folder.path) / "burst";
        fs::create_directories(run);
        burst = run_burst(display, run, project_of(run, 200'000, env), KEYS, 40);
    }
    if (!burst || burst->lags.empty()) {
        state.SkipWithError("the window gave no figures for the burst");
        return;
    }
    state.counters["lag_median_ms"] = median(burst->lags);
    state.counters["lag_last_ms"] = burst->last_lag;
    state.counters["painted_keys"] = static_cast<double>(burst->lags.size());
    state.counters["to_disk_ms"] = burst->disk_ms;
    state.counters["page_cpu_per_key_ms"] = burst->page_cpu_per_key;
    state.counters["window_cpu_per_key_ms"] = burst->window_cpu_per_key;
}
BENCHMARK(BM_WindowBurstToDisk)->Iterations(1)->Unit(benchmark::kMillisecond);

// When the launch that wrote `err` first painted the welcome view's text, in ms since the epoch,
// as the benchmark's page script reports it: the application's page and the bare window's run
// the same script.
std::optional<double> painted_at(const fs::path& err) {
    for (const auto& r : reports(err))
        if (r.value("kind", "") == "first-paint") return r.value("at", 0.0);
    return std::nullopt;
}

// From a launch's start to its first paint, in ms; none when it painted nothing in time.
std::optional<double> start_to_first_paint(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                           const fs::path& err) {
    fs::remove(err);  // not the last launch's
    const double started = wall_ms();
    const pid_t pid = start(argv, env, err);
    std::optional<double> painted;
    eventually([&] { return (painted = painted_at(err)).has_value(); });
    stop(pid);
    if (painted) *painted -= started;
    return painted;
}

// The application's start to the welcome view's first paint against a bare GTK + WebKitGTK
// window's start to the paint of a static page of the same text. Both run in one environment
// and folder, the benchmark's page script times both, and they are launched in turn, the first
// of a round alternating, after a round that is not counted: a load that comes and goes falls on
// both alike. The ratio is of the medians; its spread, the quartiles of the rounds' own ratios.
// With OSTREL_BENCH_BASELINE_EXE naming another build's window (its gui-bench/ostrel-vivividi),
// that one takes its turn in each round too and is held against the same bare window.
void BM_FirstPaintAgainstBareWindow(benchmark::State& state) {
    const auto stage = set_stage(state);
    if (!stage) return;
    const fs::path folder = fs::path(stage->folder.path) / "first-paint";
    const auto env = window_environment(stage->display, folder);
    struct Contender {
        std::string name;
        std::vector<std::string> argv;
        std::vector<double> ms;
    };
    std::vector<Contender> contenders{{"bare", {OSTREL_BARE_WINDOW_PATH, OSTREL_BENCH_SCRIPT_PATH}, {}},
                                      {"app", {OSTREL_BENCH_EXE_PATH}, {}}};
    if (const char* baseline = std::getenv("OSTREL_BENCH_BASELINE_EXE"); baseline && *baseline)
        contenders.push_back({"baseline", {baseline}, {}});
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    constexpr int ROUNDS = 24;
    for (auto _ : state) {
        for (int round = 0; round <= ROUNDS; ++round) {
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                auto& c = contenders[(turn + static_cast<std::size_t>(round)) % contenders.size()];
                const auto ms = start_to_first_paint(c.argv, env, folder / (c.name + ".err"));
                if (!ms) {
                    state.SkipWithError(("the " + c.name + " window painted nothing").c_str());
                    return;
                }
                if (round > 0) c.ms.push_back(*ms);
            }
        }
    }
    const auto& bare = contenders.front().ms;
    state.counters["bare_ms"] = median(bare);
    for (auto c = contenders.begin() + 1; c != contenders.end(); ++c) {
        std::vector<double> ratios;
        for (std::size_t round = 0; round < bare.size(); ++round) ratios.push_back(c->ms[round] / bare[round]);
        state.counters[c->name + "_ms"] = median(c->ms);
        state.counters[c->name + "_ratio"] = median(c->ms) / median(bare);
        state.counters[c->name + "_ratio_q1"] = quantile(ratios, 0.25);
        state.counters[c->name + "_ratio_q3"] = quantile(ratios, 0.75);
    }
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_FirstPaintAgainstBareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// A paste of 20,000 and of 200,000 characters (the chapter itself, copied and pasted at its
// end; as the editor's copy carries it and as plain text), from the paste event to the paint of
// the last of it, and the cost per character of the larger against the smaller.
void BM_WindowPaste(benchmark::State& state) {
    const auto stage = set_stage(state);
    if (!stage) return;
    const auto& [folder, display, env] = *stage;
    const struct {
        const char* name;
        Paste paste;
    } kinds[] = {{"paste", Paste::AsCopied}, {"plain", Paste::Plain}};
    for (auto _ : state) {
        for (const auto& kind : kinds) {
            std::vector<double> ms;
            for (const std::size_t chars : {20'000, 200'000}) {
                const fs::path run = fs::path(folder.path) / (kind.name + std::to_string(chars));
                fs::create_directories(run);
                const auto figures = run_window(display, run, project_of(run, chars, env), 0, kind.paste);
                if (!figures) {
                    state.SkipWithError(
                        (std::string("the window gave no time for ") + run.filename().string()).c_str());
                    return;
                }
                ms.push_back(*figures->paste_ms);
            }
            const std::string name = kind.name;
            state.counters[name + "_20k_ms"] = ms[0];
            state.counters[name + "_200k_ms"] = ms[1];
            state.counters[name + "_per_char_ratio"] = ms[0] > 0 ? (ms[1] / 200'000) / (ms[0] / 20'000) : 0;
        }
    }
}
BENCHMARK(BM_WindowPaste)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
