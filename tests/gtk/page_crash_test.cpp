// The page's process ending on its own (a renderer's crash): the window loads the page again with
// the project it showed, says what may be lost, and the writer goes on writing where they were.
#include <signal.h>

#include <fstream>
#include <set>
#include <string>

#include "gtk/desk_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// The web processes under `root`: every descendant whose name says it is one.
std::set<pid_t> web_processes_under(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const pid_t pid = std::stoi(id);
        name[pid] = line.substr(open + 1, close - open - 1);
        parent[pid] = std::stoi(line.substr(close + 4, line.find(' ', close + 4) - close - 4));
    }
    std::set<pid_t> found;
    for (const auto& [pid, comm] : name) {
        if (!comm.starts_with("WebKitWebProces")) continue;
        for (pid_t up = parent[pid]; up > 1; up = parent[up])
            if (up == root) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

TEST_F(ChapterTest, APageWhoseProcessCrashedComesBackWithTheProjectAndTakesWordsAgain) {
    const fs::path project = chapter_project("Crash");
    const auto keys = open_chapter(project);
    ASSERT_TRUE(keys);
    Keyboard& keyboard = *keys;
    keyboard.type("before");
    fs::path chapter;
    ASSERT_TRUE(eventually([&] { return !(chapter = node_holding(project, "before")).empty(); })) << app_err();

    // The view's state kept too: the caret after the words.
    ASSERT_TRUE(eventually([&] { return slurp(project / "ui_state.json").find("\"offset\": 6") != std::string::npos; }))
        << slurp(project / "ui_state.json");

    const auto crashed = web_processes_under(app_->pid());
    ASSERT_FALSE(crashed.empty()) << "no web process found";
    for (const pid_t pid : crashed) ::kill(pid, SIGKILL);
    ASSERT_TRUE(page_shows({"The page stopped and was started again", "before"})) << last_report("page") << "\n"
                                                                                  << app_err();
    EXPECT_TRUE(eventually([&] {
        const auto now = web_processes_under(app_->pid());
        return !now.empty() && std::ranges::none_of(now, [&](pid_t p) { return crashed.contains(p); });
    }));
    std::string logs;
    for (const auto& entry : fs::directory_iterator(root_ / "logs")) logs += slurp(entry.path());
    EXPECT_NE(logs.find("[Window] The page's process crashed; the page starts again"), std::string::npos) << logs;

    // Under the caret the writer left.
    keyboard.type("after");
    EXPECT_TRUE(eventually([&] { return slurp(chapter).find("beforeafter") != std::string::npos; }))
        << last_report("page") << "\n"
        << slurp(chapter);
    keyboard.press({XK_Control_L}, XK_q);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
    EXPECT_NE(slurp(chapter).find("before"), std::string::npos);
}

}  // namespace
}  // namespace gui_test
