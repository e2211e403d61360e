// A save sent just before the application is left, through every way out that ov-ipc drives:
// the save is answered before the exit, reaches the disk, and is written while the project is
// still locked (the lock's release removes ".lock", watched in the same queue as the write).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands_project/project_commands_support.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::run_ov_ipc;
using test_support::TempDir;

// Each way is tried a few times: the save and the exit race on every run.
constexpr int RUNS_PER_WAY = 3;

struct WayOut {
    const char* name;
    std::vector<json::Value> lines;  // sent right after the save, without waiting for it
    bool prints_exit;
};

const json::Value LONG_WAIT = {{"wait_ms", 20000}};  // the exit ends the run long before this

const std::vector<WayOut> WAYS_OUT = {
    {"quit request", {json::Value{{"quit", true}}, LONG_WAIT}, true},
    {"end of input", {}, false},
    {"final shutdown", {invoke("cmd_final_shutdown"), LONG_WAIT}, true},
    {"orderly exit",
     {invoke("cmd_begin_app_exit"), json::Value{{"wait_for_event", "trigger-auto-save"}},
      json::Value{{"emit", "auto-save-done"}}, LONG_WAIT},
     true},
};

// The changes of the project folder and its nodes folder in the order the kernel saw them.
class FolderChanges {
public:
    explicit FolderChanges(const fs::path& project) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, project.c_str(), IN_DELETE);
        ::inotify_add_watch(fd_, (project / "nodes").c_str(), IN_MOVED_TO);
    }
    ~FolderChanges() { ::close(fd_); }
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // "written NAME" and "removed NAME", oldest first.
    std::vector<std::string> read() const {
        std::vector<std::string> out;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0)
                    out.push_back(std::string(event->mask & IN_MOVED_TO ? "written " : "removed ") + event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return out;
    }

private:
    int fd_;
};

std::ptrdiff_t position(const std::vector<std::string>& list, const std::string& item) {
    auto found = std::find(list.rbegin(), list.rend(), item);
    return found == list.rend() ? -1 : std::distance(found, list.rend()) - 1;
}

std::ptrdiff_t position(const std::vector<json::Value>& lines, const json::Value& line) {
    auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : std::distance(lines.begin(), found);
}

TEST(SaveBeforeExit, IsAnsweredAndWrittenWhileTheProjectIsLocked) {
    for (const auto& way : WAYS_OUT) {
        for (int run_number = 0; run_number < RUNS_PER_WAY; ++run_number) {
            SCOPED_TRACE(std::string(way.name) + " run " + std::to_string(run_number));
            TempDir dir;
            const fs::path project = dir / "novel";
            write_project(project);
            const std::string text = "最後の一文 " + std::to_string(run_number);
            Script script;
            script.call("cmd_lock_project", {{"path", project.string()}})
                .call("cmd_open_project", {{"path", project.string()}})
                .answered()
                .project_io_opened();
            script.add(invoke(
                "cmd_save_node_content",
                {{"relPath", "nodes/ch1.json"},
                 {"content",
                  json::Value{{"type", "doc"},
                              {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}
                      .dump()}}));
            for (const auto& line : way.lines) script.add(line);

            FolderChanges changes(project);
            auto run = run_ov_ipc(dir.path(), script.lines());
            EXPECT_EQ(run.status, 0);
            const auto saved = position(run.lines, {{"reply", "cmd_save_node_content"}, {"ok", true}});
            EXPECT_GE(saved, 0) << run.all_output;
            if (way.prints_exit) {
                EXPECT_LT(saved, position(run.lines, {{"exit", 0}}));
            }
            EXPECT_NE(test_support::read_file(project / "nodes" / "ch1.json").find(text), std::string::npos);
            const auto seen = changes.read();
            const auto written = position(seen, "written ch1.json"), unlocked = position(seen, "removed .lock");
            EXPECT_GE(written, 0);
            EXPECT_GT(unlocked, written) << "the lock went before the write";
        }
    }
}

}  // namespace
