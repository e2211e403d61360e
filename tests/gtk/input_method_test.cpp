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

// A chapter with "ab" saved, then U+3042 composing after it through GTK's own input method,
// whatever this machine would choose (IBus takes every locale).
class ComposingTest : public ChapterTest {
protected:
    // The chapter's node file, the composition on show; empty, the test failed, when not.
    fs::path compose_after_saved_words(const std::string& name) {
        const fs::path project = chapter_project(name);
        keys_ = open_chapter(project);
        if (!keys_) return {};
        keys_->type("ab");
        fs::path chapter;
        if (!eventually([&] { return !(chapter = node_holding(project, "ab")).empty(); })) {
            ADD_FAILURE() << app_err();
            return {};
        }
        keys_->press({XK_Control_L, XK_Shift_L}, XK_u);
        keys_->type("3042");
        if (!eventually([&] { return last_report("page").find("u3042") != std::string::npos; })) {
            ADD_FAILURE() << last_report("page");
            return {};
        }
        return chapter;
    }

    // Its display goes with the X server the fixture ends.
    void TearDown() override {
        keys_.reset();
        ChapterTest::TearDown();
    }

    const ScopedEnv simple_{"GTK_IM_MODULE", "gtk-im-context-simple"};
    std::unique_ptr<Keyboard> keys_;
};

// Composing: the idle delay and the backend's next request to save pass, and the file holds none
// of it; Space commits it, and that is saved.
TEST_F(ComposingTest, WhatTheInputMethodComposesIsSavedOnlyOnceCommitted) {
    const fs::path chapter = compose_after_saved_words("Compose");
    ASSERT_FALSE(chapter.empty());
    const auto answered = occurrences(app_err(), "ipc: page event auto-save-done");
    ASSERT_TRUE(eventually([&] { return occurrences(app_err(), "ipc: page event auto-save-done") > answered; }))
        << app_err();
    EXPECT_EQ(slurp(chapter).find("3042"), std::string::npos) << slurp(chapter);

    keys_->press({}, XK_space);
    EXPECT_TRUE(eventually([&] { return slurp(chapter).find("abあ") != std::string::npos; })) << slurp(chapter);
    EXPECT_EQ(slurp(chapter).find("3042"), std::string::npos) << slurp(chapter);
}

// A way out taken while the input method composes (the window's close button, a session's end)
// saves the composition as it shows, since no later save follows: the exit neither holds the
// words back as unsaved nor puts them in a recovery file.
TEST_F(ComposingTest, AnExitWhileTheInputMethodComposesSavesWhatItShows) {
    const fs::path chapter = compose_after_saved_words("Compose exit");
    ASSERT_FALSE(chapter.empty());
    ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << last_report("page") << "\n" << app_err();
    EXPECT_NE(slurp(chapter).find("abu3042"), std::string::npos) << slurp(chapter);
    EXPECT_FALSE(fs::exists(root_ / "data" / "recovery") && !fs::is_empty(root_ / "data" / "recovery"));
}

}  // namespace
}  // namespace gui_test
