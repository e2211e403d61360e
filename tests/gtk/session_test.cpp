// The editing sessions the window records in the statistics: one open while a project is on
// show in the active window, closed at the exit; the Activity panel shows their time.
#include "gtk/desk_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

TEST_F(ChapterTest, AProjectOnShowIsAnEditingSessionTheActivityPanelCounts) {
    const auto sqlite = find_program("sqlite3");
    if (!sqlite) {
        if (std::getenv("CI") != nullptr) FAIL() << "sqlite3 is missing: scripts/setup installs it";
        GTEST_SKIP() << "sqlite3 is not installed (scripts/setup installs it): the statistics are not read";
    }
    const auto sessions = [&](const std::string& where) {
        return capture({sqlite->string(), (root_ / "data" / "statistics.db").string(),
                        "select count(*) from app_sessions where " + where});
    };
    const fs::path project = chapter_project("Sessions");
    const auto keys = open_chapter(project);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(eventually([&] { return sessions("session_end is null") == "1\n"; })) << sessions("1") << app_err();

    keys->press({XK_Control_L}, XK_4);
    EXPECT_TRUE(page_shows({"Time the app ran", "0 min"})) << last_report("page");
    keys->press({XK_Control_L}, XK_q);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
    EXPECT_EQ(sessions("session_end is null"), "0\n") << app_err();
    EXPECT_EQ(sessions("session_end >= session_start"), "1\n");
}

}  // namespace
}  // namespace gui_test
