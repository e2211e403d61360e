// An input method's composition in the real window, through GTK's own input method (Ctrl+Shift+U
// and a code point's digits compose until Space commits): nothing composed is saved before it
// is committed, but for an exit's save, which takes it as it shows.
#include <signal.h>

#include <cstdlib>

#include "gtk/desk_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// An environment variable of this process set for a scope (the window inherits it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (was_)
            ::setenv(name_, was_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> was_;
};

TEST_F(ChapterTest, WhatTheInputMethodComposesIsSavedOnlyOnceCommitted) {
    // GTK's own input method, whatever this machine would choose (IBus takes every locale).
    const ScopedEnv simple("GTK_IM_MODULE", "gtk-im-context-simple");
    const fs::path project = chapter_project("Compose");
    const auto keys = open_chapter(project);
    ASSERT_TRUE(keys);
    Keyboard& keyboard = *keys;
    keyboard.type("ab");
    fs::path chapter;
    ASSERT_TRUE(eventually([&] { return !(chapter = node_holding(project, "ab")).empty(); })) << app_err();

    // Composing: the page shows what is composed; the idle delay and the backend's next request
    // to save pass, and the file holds none of it.
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_u);
    keyboard.type("3042");
    ASSERT_TRUE(eventually([&] { return last_report("page").find("u3042") != std::string::npos; }))
        << last_report("page");
    const auto answered = occurrences(app_err(), "ipc: page event auto-save-done");
    ASSERT_TRUE(eventually([&] { return occurrences(app_err(), "ipc: page event auto-save-done") > answered; }))
        << app_err();
    EXPECT_EQ(slurp(chapter).find("3042"), std::string::npos) << slurp(chapter);

    keyboard.press({}, XK_space);
    EXPECT_TRUE(eventually([&] { return slurp(chapter).find("abあ") != std::string::npos; })) << slurp(chapter);
    EXPECT_EQ(slurp(chapter).find("3042"), std::string::npos) << slurp(chapter);
}

// A way out taken while the input method composes (the window's close button, a session's end)
// saves the composition as it shows, since no later save follows: the exit neither holds the
// words back as unsaved nor puts them in a recovery file.
TEST_F(ChapterTest, AnExitWhileTheInputMethodComposesSavesWhatItShows) {
    const ScopedEnv simple("GTK_IM_MODULE", "gtk-im-context-simple");
    const fs::path project = chapter_project("Compose exit");
    const auto keys = open_chapter(project);
    ASSERT_TRUE(keys);
    Keyboard& keyboard = *keys;
    keyboard.type("ab");
    fs::path chapter;
    ASSERT_TRUE(eventually([&] { return !(chapter = node_holding(project, "ab")).empty(); })) << app_err();
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_u);
    keyboard.type("3042");
    ASSERT_TRUE(eventually([&] { return last_report("page").find("u3042") != std::string::npos; }))
        << last_report("page");

    ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << last_report("page") << "\n" << app_err();
    EXPECT_NE(slurp(chapter).find("abu3042"), std::string::npos) << slurp(chapter);
    EXPECT_FALSE(fs::exists(root_ / "data" / "recovery") && !fs::is_empty(root_ / "data" / "recovery"));
}

}  // namespace
}  // namespace gui_test
