/*
 * Runs the built executable with many argument lists and checks its exit status, stdout and
 * stderr. The first tables sort command lines into three outcomes: status 1 when the window cannot
 * open, 0 for help and 2 for a usage error. The later tests look at subcommands that do run, whose
 * answer is one JSON envelope with --json. There a refused or failed command can still exit with
 * 0, so the envelope's "success" and "error" carry the result.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "json/value.hpp"

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test_support::ProcessRun;
using test_support::run_executable;

// Compared in full with stderr, so the window tests pass only where the executable finds no
// display.
const char* const NO_WINDOW =
    "Ostrel Vivividi cannot open its window: no display is available (set DISPLAY or WAYLAND_DISPLAY to a "
    "running display server).\n";
const char* const SORT_REFUSAL = "The CLI 'sort' command is currently disabled during the binder refactoring.";

// Used to label failures: {"sort", "-p"} becomes "sort -p".
std::string joined(const Strings& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

class StartsTheWindow : public ::testing::TestWithParam<Strings> {};

TEST_P(StartsTheWindow, WithoutASubcommand) {
    const ProcessRun run = run_executable(GetParam());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, NO_WINDOW);
}

// A first word that is not a subcommand is taken as the path, and what follows it is accepted
// unread. So the misspelt "scna" and "/p --version" get as far as the window, while "--version"
// alone is a usage error in the table further down. "./scan" is a path as well, although "scan" is
// a subcommand.
INSTANTIATE_TEST_SUITE_P(CommandLine, StartsTheWindow,
                         ::testing::Values(Strings{}, Strings{"/some/folder"},
                                           Strings{"/some/folder", "-x", "--anything", "more"}, Strings{"--json"},
                                           Strings{"scna", "--file", "a.txt"}, Strings{"./scan"},
                                           Strings{"/p", "--json", "rest"}, Strings{"/p", "rest", "--json"},
                                           Strings{"/p", "--version"}));

struct HelpCase {
    Strings words;
    const char* usage;
};

// GoogleTest finds this by its name and parameter type and uses it to show the case as a command
// line when a test fails.
void PrintTo(const HelpCase& c, std::ostream* out) { *out << joined(c.words); }

class PrintsHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(PrintsHelp, OnStdoutWithStatusZero) {
    const ProcessRun run = run_executable(GetParam().words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(GetParam().usage), std::string::npos) << run.out;
}

// Asking for help comes before the check for required options: "scan --help" works without --file.
// The same page is reached from both sides, as with "help scan" and "scan --help", and a path or
// --json in front does not get in the way.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, PrintsHelp,
    ::testing::Values(HelpCase{{"--help"}, "Usage: ostrel-vivividi [OPTIONS] [PATH] [COMMAND]\n"},
                      HelpCase{{"-h"}, "Usage: ostrel-vivividi [OPTIONS] [PATH] [COMMAND]\n"},
                      HelpCase{{"help"}, "Usage: ostrel-vivividi [OPTIONS] [PATH] [COMMAND]\n"},
                      HelpCase{{"/p", "--help"}, "Usage: ostrel-vivividi [OPTIONS] [PATH] [COMMAND]\n"},
                      HelpCase{{"help", "scan"}, "Usage: ostrel-vivividi scan [OPTIONS] --file <FILE>\n"},
                      HelpCase{{"scan", "--help"}, "Usage: ostrel-vivividi scan [OPTIONS] --file <FILE>\n"},
                      HelpCase{{"--json", "help", "fixture"}, "Usage: ostrel-vivividi fixture [OPTIONS] --out <OUT>\n"},
                      HelpCase{{"fixture", "-h"}, "Usage: ostrel-vivividi fixture [OPTIONS] --out <OUT>\n"},
                      HelpCase{{"repair", "help"}, "Usage: ostrel-vivividi repair [OPTIONS] [COMMAND]\n"},
                      HelpCase{{"repair", "help", "node"}, "Usage: ostrel-vivividi repair node [OPTIONS] <PATH>\n"},
                      HelpCase{{"repair", "all", "--help"}, "Usage: ostrel-vivividi repair all [OPTIONS] <PATH>\n"},
                      HelpCase{{"project", "help", "rename"},
                               "Usage: ostrel-vivividi project rename [OPTIONS] --path <PATH> --name <NAME>\n"},
                      HelpCase{
                          {"help", "titles", "rename"},
                          "Usage: ostrel-vivividi titles rename [OPTIONS] --path <PATH> --id <ID> --title <TITLE>\n"},
                      HelpCase{{"titles", "help"}, "Usage: ostrel-vivividi titles [OPTIONS] <COMMAND>\n"}));

class UsageError : public ::testing::TestWithParam<Strings> {};

TEST_P(UsageError, OnStderrWithStatusTwo) {
    const ProcessRun run = run_executable(GetParam());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: ostrel-vivividi"), std::string::npos) << run.err;
}

// These fail while the arguments are read. Some have unknown options or names, some lack a
// required option or its value, such as "scan" without --file, and some name a group without its
// command. "\xff" and "caf\xe9" are not valid UTF-8, and they are refused rather than converted.
INSTANTIATE_TEST_SUITE_P(CommandLine, UsageError,
                         ::testing::Values(Strings{"--anything"}, Strings{"-x"}, Strings{"--version"},
                                           Strings{"convert", "-i", "a.txt", "-o", "b.txt"},
                                           Strings{"new", "--name", "x"}, Strings{"import", "--file", "a.txt"},
                                           Strings{"scan"}, Strings{"sort", "--path"}, Strings{"project"},
                                           Strings{"titles"}, Strings{"project", "--json"},
                                           Strings{"project", "rename", "--path", "p"}, Strings{"repair", "node"},
                                           Strings{"repair", "bogus", "p"}, Strings{"help", "bogus"}, Strings{"\xff"},
                                           Strings{"sort", "--path", "caf\xe9"},
                                           Strings{"fixture", "-o", "d", "-f", "x"}));

// A plain test can share this name because the table above is registered under its prefix, as
// CommandLine/UsageError. It checks that the help shown is the one for "project", which lists its
// commands, and not the general one.
TEST(UsageError, ProjectAlonePrintsItsOwnHelp) {
    const ProcessRun run = run_executable({"project"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Commands:\n  rename"), std::string::npos) << run.err;
}

TEST(Envelope, SortRefusesInJsonByteForByte) {
    // The layout is part of what is checked: two-space indent, this order of keys, nulls written
    // out and one newline at the end.
    const std::string expected = std::string(
                                     "{\n  \"success\": false,\n  \"message\": null,\n  \"data\": null,\n"
                                     "  \"error\": \"") +
                                 SORT_REFUSAL + "\"\n}\n";
    // --json counts both before and after the subcommand, and the refusal stays the same whatever
    // order or values are given.
    for (const Strings& words : {Strings{"--json", "sort", "--path", "p"}, Strings{"sort", "--path", "p", "--json"},
                                 Strings{"sort", "-p", "p", "--order", "a,b", "--set", "a:1", "--json"}}) {
        const ProcessRun run = run_executable(words);
        EXPECT_EQ(run.status, 0) << joined(words);
        EXPECT_EQ(run.out, expected) << joined(words);
        EXPECT_EQ(run.err, "") << joined(words);
    }
}

// Without --json the same refusal goes to stderr behind "Error: ", and stdout stays empty. The
// exit status is still 0.
TEST(Envelope, SortRefusesInTextOnStderr) {
    const ProcessRun run = run_executable({"sort", "--path", "p", "--set", "x:1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("Error: ") + SORT_REFUSAL + "\n");
}

// Every subcommand reaches its run and prints one envelope with exit status 0,
// whatever the run answers; the paths name what is missing in a folder of the test's own.
class ReachesItsRun : public ::testing::TestWithParam<Strings> {};

TEST_P(ReachesItsRun, AndPrintsOneEnvelope) {
    test_support::TempDir dir;
    const ProcessRun run = run_executable(GetParam(), dir.path());
    EXPECT_EQ(run.status, 0);
    // Parsing without exceptions gives a value that is not an object when the output is malformed.
    // Text before or after the envelope would fail here too, so this also proves that there is
    // just one.
    auto envelope = json::Value::parse(run.out, nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << run.out;
    // A fatal check, because the loop below steps through four keys without looking for the end.
    // It compares them in the order they were printed.
    ASSERT_EQ(envelope.size(), 4u);
    auto key = envelope.begin();
    for (const char* name : {"success", "message", "data", "error"}) EXPECT_EQ((key++).key(), name);
    EXPECT_TRUE(run.out.ends_with("}\n"));
}

// Relative, so in the folder the run starts in.
const std::string NOWHERE = "missing";

// "repair" runs without a command or a path, whereas "project" and "titles" alone are usage
// errors. The position of --json varies on purpose, since it has to work before, between and after
// the other words.
INSTANTIATE_TEST_SUITE_P(CommandLine, ReachesItsRun,
                         ::testing::Values(Strings{"--json", "repair"}, Strings{"repair", "--json", "all", NOWHERE},
                                           Strings{"repair", "node", NOWHERE + "/nodes/x.json", "--json"},
                                           Strings{"project", "rename", "--path", NOWHERE, "--name", "n", "--json"},
                                           Strings{"titles", "rename", "-p", NOWHERE, "-i", "id", "-t", "t", "--json"},
                                           Strings{"--json", "import", "-f", NOWHERE + "/a.txt", "-p", NOWHERE},
                                           Strings{"--json", "scan", "-f", NOWHERE + "/a.txt"},
                                           Strings{"--json", "convert", "-i", NOWHERE + "/a", "-o", NOWHERE + "/b",
                                                   "--from", "plain", "--to", "aozora"},
                                           Strings{"--json", "migrate", "--path", NOWHERE, "--dry-run"},
                                           Strings{"--json", "sort", "--path", NOWHERE}));

// Every error about a file names the file once, whichever of the paths given it is.
TEST(Envelope, AnErrorAboutAFileNamesIt) {
    test_support::TempDir dir("ostrel-cli-names");
    const std::string project = (dir / "Book").string();
    // A real project has to exist first, so that the import cases fail on the text file they name
    // and not on the project.
    ASSERT_EQ(run_executable({"new", "--name", "Book", "--path", dir.path().string()}).status, 0);
    const std::string text = (dir / "chapter.txt").string();
    test_support::write_file(text, "本文。\n");
    // This folder is not created, so paths inside it fail both for reading and for writing.
    const std::string gone = (dir / "gone").string();
    // `named` is the path the error must contain. Where two paths are given, just one of them is
    // at fault: importing a good text into a missing project names the project, and converting
    // into a missing folder names the output file. Paths below chapter.txt fail because a regular
    // file cannot hold a folder. For "new" the expected path is the folder to be made, PATH joined
    // with the name.
    const struct {
        Strings args;
        std::string named;
    } cases[] = {
        {{"import", "--file", gone + "/a.txt", "--project", project}, gone + "/a.txt"},
        {{"import", "--file", dir.path().string(), "--project", project}, dir.path().string()},
        {{"import", "--file", text, "--project", gone}, gone},
        {{"scan", "--file", gone + "/a.txt"}, gone + "/a.txt"},
        {{"convert", "-i", gone + "/a.txt", "-o", gone + "/b.txt", "--from", "aozora", "--to", "aozora"},
         gone + "/a.txt"},
        {{"convert", "-i", text, "-o", gone + "/b.txt", "--from", "aozora", "--to", "aozora"}, gone + "/b.txt"},
        {{"fixture", "--out", text + "/fixture"}, text + "/fixture"},
        {{"new", "--name", "N", "--path", text}, text + "/N"},
        {{"project", "rename", "--path", gone, "--name", "n"}, gone},
        {{"titles", "rename", "-p", gone, "-i", "id", "-t", "t"}, gone},
        {{"repair", "all", gone}, gone},
        {{"migrate", "--path", gone}, gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Strings args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto envelope = json::Value::parse(run_executable(args).out, nullptr, false);
        ASSERT_TRUE(envelope.is_object());
        // The default is true, so an envelope without "success" fails the check instead of passing
        // it.
        EXPECT_EQ(envelope.value("success", true), false);
        const std::string error = envelope.value("error", std::string());
        std::size_t named = 0;
        // Counts each place where the path occurs. 0 means the error does not say which file it is
        // about, and 2 that the path was added to a message that already had it.
        for (auto at = error.find(c.named); at != std::string::npos; at = error.find(c.named, at + 1)) ++named;
        EXPECT_EQ(named, 1u) << error;
    }
}

// The name becomes one folder inside PATH, never a path of its own: nothing is made anywhere.
TEST(Envelope, NewRefusesANameThatIsAPath) {
    test_support::TempDir dir("ostrel-cli-new-name");
    // The parent sits one level down, so that a folder made through "../x" or through the absolute
    // path would appear in the test's own folder, where it is counted below.
    const fs::path parent = dir / "chosen";
    fs::create_directory(parent);
    for (const std::string& name : Strings{"../x", (dir / "abs").string(), ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        const auto envelope = json::Value::parse(
            run_executable({"--json", "new", "--name", name, "--path", parent.string()}).out, nullptr, false);
        ASSERT_TRUE(envelope.is_object());
        EXPECT_EQ(envelope.value("success", true), false);
        // The message quotes the name just as it was given, and the same text covers all five
        // names.
        EXPECT_EQ(envelope.value("error", std::string()),
                  "The project name \"" + name +
                      "\" cannot name a folder of its own: it must not be empty, \".\" or \"..\", nor hold \"/\"");
        // A default directory_iterator marks the end, so the distance is the number of entries: 1
        // is "chosen" itself, and 2 would mean that a folder was made beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "only the chosen folder";
        // Catches what the count above cannot see, such as "a/b" leaving an "a" inside the chosen
        // folder.
        EXPECT_TRUE(fs::is_empty(parent));
    }
}

}  // namespace
