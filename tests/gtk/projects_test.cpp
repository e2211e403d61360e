// The start page and the projects: opening from the menu, the recent list, the start-up path
// and later launches, New Project and its name, locks, read-only folders and paths as they read.
#include <fstream>
#include <tuple>
#include <utility>

#include "gtk/desk_support.hpp"
#include "support/read_only_mount.hpp"

#include <X11/keysym.h>

namespace gui_test {

// The page carries out the menu in either language and the recent list: it opens the project,
// drives the machines as the backend expects, shows the binds and their node titles, and goes
// back to the start page when the project closes. Its own labels follow the language chosen.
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
    const std::string close = "プロジェクトを閉じる";
    const std::string recent = "最近のプロジェクト";
    ASSERT_TRUE(page_shows({"Sample Project", "Main Bind", "表紙", "第一章 出発", "第九章 ぐるぐる廻る", close}))
        << last_report("page") << "\n"
        << app_err();
    EXPECT_EQ(last_report("page").find(recent), std::string::npos) << last_report("page");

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
    ASSERT_TRUE(tab_to(keyboard, close)) << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({recent, listed})) << last_report("page");
    ASSERT_TRUE(tab_to(keyboard, listed)) << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"Book", book.string(), "Main Bind", close})) << last_report("page");
    EXPECT_EQ(last_report("page").find("表紙"), std::string::npos) << last_report("page");
}

// New Project takes the folder from its dialog and the name from the page, without the spaces
// typed at either end. Its empty bind offers the first chapter: Add a chapter has the keyboard,
// and from elsewhere Ctrl+Alt+B comes back to it; Ctrl+Enter there adds the chapter, open with
// the keyboard in the editor, and the words typed reach the node file the main bind shows.
TEST_F(GuiTest, NewProjectTakesItsFolderAndNameAndItsFirstChapterByKeysAlone) {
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
    keyboard.type(" Novel ");
    keyboard.press({}, XK_Return);
    const auto folder = parent / "Novel";
    ASSERT_TRUE(page_shows({"Novel", folder.string(), "Main Bind", "Close Project", "Add a chapter"}))
        << last_report("page") << "\n"
        << app_err();
    EXPECT_TRUE(fs::exists(folder / "project.json.zarn"));
    EXPECT_EQ(saved_recent(), nlohmann::json::array({recent_entry("Novel", folder)}));

    const auto on_add = [&] {
        return eventually([&] {
            return last_report("keyboard") == "button" && last_report("focus") == "Add a chapter" &&
                   last_report("ring") == "Add a chapter: shown";
        });
    };
    EXPECT_TRUE(on_add()) << "the keyboard is on " << last_report("keyboard") << " " << last_report("focus");
    keyboard.press({}, XK_Tab);
    ASSERT_TRUE(eventually([&] { return last_report("focus") != "Add a chapter"; })) << last_report("focus");
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(on_add()) << "Ctrl+Alt+B left the keyboard on " << last_report("keyboard") << " "
                          << last_report("focus");
    keyboard.press({XK_Control_L}, XK_Return);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard") << "\n"
                                                                                 << app_err();

    const std::string words = "hajime no ichigyou";
    keyboard.type(words);
    fs::path chapter;
    ASSERT_TRUE(eventually([&] { return !(chapter = node_holding(folder, words)).empty(); }))
        << last_report("page") << "\n"
        << app_err();
    const auto bind = read_json(bind_named(folder, "Main Bind"));
    ASSERT_EQ(top_level(bind).size(), 1u) << bind.dump();
    const std::string asset = bind["nodes"][top_level(bind).front()].value("asset_id", "");
    EXPECT_EQ(read_json(folder / "AssetMetadata" / (asset + ".json")).value("path", ""),
              fs::relative(chapter, folder).string())
        << "the words are not in the chapter the bind shows";
}

// The New Project dialog says what it asks in the page's language and opens on the home folder,
// where a folder's name typed alone is the folder chosen.
TEST_F(GuiTest, TheNewProjectDialogIsTitledInTheLanguageAndOpensAtHome) {
    const auto shelf = root_ / "home" / "shelf";
    fs::create_directories(shelf);
    app_ = launch_watched({});
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    ASSERT_TRUE(page_shows({"Recent projects"})) << last_report("page");
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    const std::string chosen = "ipc: event new-project-request " + nlohmann::json(shelf.string()).dump();
    for (const auto& [language, title] :
         {std::pair<std::string, std::string>{"", "Choose the Folder for the New Project"},
          {"日本語", "新規プロジェクトを作るフォルダーを選択"}}) {
        if (!language.empty()) {
            const std::size_t menus = occurrences(app_err(), "ipc: update_menu_labels ok");
            ASSERT_TRUE(tab_to(keyboard, language)) << app_err();
            keyboard.press({}, XK_Return);
            ASSERT_TRUE(eventually([&] { return occurrences(app_err(), "ipc: update_menu_labels ok") > menus; }));
        }
        keyboard.press({XK_Control_L}, XK_n);
        const auto dialog = dialog_over(*window);
        ASSERT_TRUE(dialog) << app_err();
        EXPECT_EQ(window_title(*dialog), title);
        ASSERT_TRUE(answer_dialog(keyboard, *window, chosen,
                                  {[&] { keyboard.press({XK_Control_L}, XK_l); }, [&] { keyboard.type("shelf"); }}))
            << title << "\n"
            << app_err();
        ASSERT_TRUE(eventually([&] { return last_report("page").find(shelf.string()) != std::string::npos; }))
            << last_report("page");
        keyboard.press({}, XK_Escape);
        ASSERT_TRUE(eventually([&] { return last_report("page").find(shelf.string()) == std::string::npos; }))
            << last_report("page");
    }
}

// New Project while a project is open asks the name over the project on show; Cancel goes back
// to it, the keyboard to the editor it was in.
TEST_F(GuiTest, NewProjectAsksTheNameOverTheProjectOnShow) {
    const auto window = launch_showing(recent_project_with_chapter("Book", "第一章\n\n本文。\n"));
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
    EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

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
    const auto window = showing(book);
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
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
// text, naming the project refused, and the page stays usable; once let go, the project opens,
// and from then on neither a second instance nor an import gets in, until Close Project lets go.
TEST_F(GuiTest, TheProjectOnShowIsLockedAndALockHeldElsewhereRefusesIt) {
    const auto book = recent_project("Book");
    const std::string refused = "Failed to acquire lock (Project is likely open in another instance)";
    auto elsewhere = std::make_unique<HeldLock>(book);
    ASSERT_TRUE(elsewhere->held());
    app_ = launch_watched({book.string()});
    const auto window = wait_for_window("ipc: update_menu_labels ok");
    ASSERT_TRUE(window) << app_err();
    ASSERT_TRUE(page_shows({"Could not open Book (" + book.string() + "): " + refused, "Recent projects", "Book — "}))
        << last_report("page") << "\n"
        << app_err();
    EXPECT_EQ(last_report("page").find("Main Bind"), std::string::npos) << last_report("page");

    elsewhere.reset();
    auto later = launch({book.string()}, "later");
    ASSERT_EQ(later->wait_exit(DEADLINE), std::optional<int>(0)) << slurp(root_ / "later.err");
    ASSERT_TRUE(page_shows({"Book", book.string(), "Main Bind", "Close Project"})) << last_report("page");
    EXPECT_EQ(last_report("page").find(refused), std::string::npos) << last_report("page");
    EXPECT_FALSE(HeldLock(book).held());

    // A second instance, with folders of its own, gets the same answer; its recent list knows no
    // name for the folder.
    const auto own = root_ / "other";
    make_app_folders(own);
    {
        Child other({OSTREL_WATCHED_EXE_PATH, book.string()}, app_env(own), root_ / "other.out", root_ / "other.err");
        EXPECT_TRUE(page_shows({"Could not open " + book.string() + ": " + refused, "Recent projects"}, "other"))
            << last_report("page", "other") << "\n"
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
TEST_F(GuiTest, TheHelpMenuShowsItsEntryOverTheProjectOnShow) {
    const auto window = launch_showing(recent_project("Book"));
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    // Privacy Policy is Help's first entry; Credits comes after Terms, Support and System Log.
    // Each shows over the project on show, and Escape takes it away.
    for (const auto& [down, named, shown] :
         {std::tuple{1, "open-privacy-policy", "Privacy policy"}, std::tuple{5, "open-credits", "TipTap"}}) {
        choose_help_entry(keyboard, down);
        EXPECT_TRUE(eventually([&] { return app_err().find(std::string("ipc: event ") + named) != std::string::npos; }))
            << app_err();
        EXPECT_TRUE(page_shows({shown, "Book", "Main Bind"})) << last_report("page");
        // The credits carry the licence notices of the page's packages, as the bundle has them.
        if (std::string_view(named) == "open-credits") {
            EXPECT_TRUE(page_shows({"preact 10.", "Permission is hereby granted, free of charge"}))
                << last_report("page");
        }
        EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "button"; })) << last_report("keyboard");
        keyboard.press({}, XK_Escape);
        EXPECT_TRUE(eventually([&] { return last_report("page").find(shown) == std::string::npos; }))
            << last_report("page");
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

// A bind file that cannot be read keeps no project from opening: the project opens on a new main
// bind, the page names the file with the reason, the file stays as it was, and Settings' check
// lists it. A folder named like a bind file is no bind file.
TEST_F(GuiTest, AProjectWhoseBindFileCannotBeReadOpensAndNamesIt) {
    const auto book = recent_project("Damaged");
    for (const auto& entry : fs::directory_iterator(book / "binds"))
        if (entry.path().filename() != "trush.json") fs::remove(entry.path());
    std::ofstream(book / "binds" / "bad.json") << "not json";
    fs::create_directories(book / "binds" / "e.json");
    const std::string sentence = "expected ident at line 1 column 2 in \"binds/bad.json\"";

    const auto window = launch_showing(book);
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    EXPECT_TRUE(page_shows({"These bind files could not be read (they are left as they are):", sentence}))
        << last_report("page");
    EXPECT_EQ(slurp(book / "binds" / "bad.json"), "not json");
    EXPECT_TRUE(fs::is_directory(book / "binds" / "e.json"));

    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    keyboard.press({XK_Control_L}, XK_5);
    ASSERT_TRUE(eventually([&] { return last_report("panel") == "Settings"; })) << last_report("panel");
    ASSERT_TRUE(tab_to(keyboard, "Check the project")) << last_report("focus");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(page_shows({"1 issue,", "Problem binds/bad.json：" + sentence})) << last_report("page");
    EXPECT_EQ(last_report("page").find("binds/e.json"), std::string::npos) << last_report("page");
}

}  // namespace gui_test
