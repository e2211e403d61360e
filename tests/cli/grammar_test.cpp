/*
 * Checks how command-line words turn into a cli::Cli, and which text comes back when they do not.
 * Two tables drive most of it: one pairs words with a check on the parsed fields, the other with a
 * part of the expected refusal or help text. Both go through the local parse helper, which puts a
 * program name in front as a shell would. The tests after them look at the help pages, the name
 * lists and, with matches built by hand, the step that reads matches into the typed commands.
 */
#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cli::Cli;

// The words start after the program name, as in the tables below. The name is a full path, while
// the usage lines are expected to show only its last part.
std::expected<Cli, cli::parser::ParseError> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "/usr/bin/ostrel-vivividi");
    return cli::try_parse_cli(words);
}

// Gives the command as the type the test expects. The reference points into `parsed`, so it is
// good only as long as that lives. If another command was parsed, std::get throws and the test
// fails there.
template <class T>
const T& command_as(const Cli& parsed) {
    EXPECT_TRUE(parsed.command.has_value());
    EXPECT_TRUE(std::holds_alternative<T>(*parsed.command));
    return std::get<T>(*parsed.command);
}

using Strings = std::vector<std::string>;

// `words` leaves out the program name, and `check` runs only on a successful parse.
struct ParseCase {
    const char* name;
    Strings words;
    std::function<void(const Cli&)> check;
};

// Keeps failure messages to the case's name; GoogleTest finds the function through the type of its
// argument.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParsesInto : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsesInto, Fields) {
    const auto& c = GetParam();
    auto parsed = parse(c.words);
    // Must stop the test here, as there is no value to hand to `check` after a refusal; the
    // message then shows the parser's text.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    c.check(*parsed);
}

// The first word that is not an option decides the reading. An exact subcommand name selects that
// command; another word becomes the path, and what follows it is gathered without being checked
// against the options of a subcommand.
const ParseCase parse_cases[] = {
    {"NoArguments",
     {},
     [](const Cli& p) {
         // What was not given stays absent, so a caller can tell it from an empty string.
         EXPECT_FALSE(p.json);
         EXPECT_FALSE(p.path);
         EXPECT_FALSE(p.command);
         EXPECT_TRUE(p.remaining_args.empty());
     }},
    {"PathOnly",
     {"/some/folder"},
     [](const Cli& p) {
         EXPECT_EQ(p.path, "/some/folder");
         EXPECT_FALSE(p.command);
     }},
    {"PathThenAnything",
     {"/some/folder", "-x", "--anything", "more"},
     [](const Cli& p) {
         // "-x" would be refused as a first word, but after a path it opens the remaining words
         // and is kept as it stands.
         EXPECT_EQ(p.path, "/some/folder");
         EXPECT_EQ(p.remaining_args, (Strings{"-x", "--anything", "more"}));
         EXPECT_FALSE(p.command);
     }},
    {"MistypedNameIsPath",
     {"scna", "--file", "a.txt"},
     [](const Cli& p) {
         // A misspelt command is no error: "scna" is taken as the path, and so "--file" is not
         // refused either.
         EXPECT_EQ(p.path, "scna");
         EXPECT_EQ(p.remaining_args, (Strings{"--file", "a.txt"}));
         EXPECT_FALSE(p.command);
     }},
    {"PrefixedNameIsPath",
     {"./scan"},
     [](const Cli& p) {
         // Only the bare name is a subcommand, so a folder called "scan" can still be given this
         // way.
         EXPECT_EQ(p.path, "./scan");
         EXPECT_FALSE(p.command);
     }},
    {"DoubleDashMakesNamePath",
     {"--", "scan"},
     [](const Cli& p) {
         // The "--" is used up; it is neither the path nor one of the remaining words.
         EXPECT_EQ(p.path, "scan");
         EXPECT_FALSE(p.command);
     }},
    {"JsonAfterPathIsFlag",
     {"/p", "--json", "rest"},
     [](const Cli& p) {
         // Directly after the path --json is still read as the flag and does not appear among the
         // remaining words.
         EXPECT_TRUE(p.json);
         EXPECT_EQ(p.remaining_args, (Strings{"rest"}));
     }},
    {"JsonInRemainingIsWord",
     {"/p", "rest", "--json"},
     [](const Cli& p) {
         // Once one remaining word has been taken, the rest are plain words, even a known flag
         // such as --json.
         EXPECT_FALSE(p.json);
         EXPECT_EQ(p.remaining_args, (Strings{"rest", "--json"}));
     }},
    {"SubcommandNamesAfterPathAreWords",
     {"/p", "scan", "--file", "x"},
     [](const Cli& p) {
         // The path has already been chosen, so a later "scan" no longer starts a command.
         EXPECT_FALSE(p.command);
         EXPECT_EQ(p.remaining_args, (Strings{"scan", "--file", "x"}));
     }},
    {"JsonWithoutSubcommand",
     {"--json"},
     [](const Cli& p) {
         EXPECT_TRUE(p.json);
         EXPECT_FALSE(p.command);
     }},
    {"JsonBeforeSubcommand",
     {"--json", "scan", "--file", "a.txt"},
     [](const Cli& p) {
         // With the next case, this shows that --json may stand on either side of the subcommand
         // and sets the same top-level field.
         EXPECT_TRUE(p.json);
         EXPECT_EQ(command_as<cli::Scan>(p).file, "a.txt");
     }},
    {"JsonAfterSubcommand",
     {"scan", "--file", "a.txt", "--json"},
     [](const Cli& p) {
         EXPECT_TRUE(p.json);
         EXPECT_EQ(command_as<cli::Scan>(p).file, "a.txt");
     }},
    {"ScanShortFlags",
     {"scan", "-f", "a.txt", "-v", "--issues", "--format", "plaintext"},
     [](const Cli& p) {
         // Short forms belong to their subcommand: -v is verbose here but carries the version for
         // fixture.
         const auto& scan = command_as<cli::Scan>(p);
         EXPECT_EQ(scan.file, "a.txt");
         EXPECT_TRUE(scan.verbose);
         EXPECT_TRUE(scan.issues);
         EXPECT_EQ(scan.format, "plaintext");
     }},
    {"ScanDefaults",
     {"scan", "--file", "a.txt"},
     [](const Cli& p) {
         const auto& scan = command_as<cli::Scan>(p);
         EXPECT_FALSE(scan.verbose);
         EXPECT_FALSE(scan.issues);
         // No format is filled in, unlike the version of fixture, which has a default.
         EXPECT_FALSE(scan.format);
     }},
    {"FixtureVersionOption",
     {"fixture", "--out", "dir", "--version", "2.0.0"},
     [](const Cli& p) {
         // --version takes a value here; at the top level the same word is refused as unknown.
         const auto& fixture = command_as<cli::Fixture>(p);
         EXPECT_EQ(fixture.out, "dir");
         EXPECT_EQ(fixture.version, "2.0.0");
     }},
    {"FixtureVersionDefault",
     {"fixture", "-o", "dir"},
     [](const Cli& p) { EXPECT_EQ(command_as<cli::Fixture>(p).version, "0.1.0"); }},
    {"FixtureShortVersion",
     {"fixture", "-o", "dir", "-v", "3.1.4"},
     [](const Cli& p) { EXPECT_EQ(command_as<cli::Fixture>(p).version, "3.1.4"); }},
    {"NewShortForms",
     {"new", "-n", "小説", "-p", "/tmp/a"},
     [](const Cli& p) {
         const auto& made = command_as<cli::New>(p);
         EXPECT_EQ(made.name, "小説");
         EXPECT_EQ(made.path, "/tmp/a");
     }},
    {"ImportShortProject",
     {"import", "-f", "a.txt", "-p", "proj", "--check", "--format", "aozora"},
     [](const Cli& p) {
         // The same -p that fills `path` for new fills `project` here.
         const auto& import = command_as<cli::Import>(p);
         EXPECT_EQ(import.file, "a.txt");
         EXPECT_EQ(import.project, "proj");
         EXPECT_TRUE(import.check);
         EXPECT_EQ(import.format, "aozora");
     }},
    {"ConvertAllOptions",
     {"convert", "-i", "a.txt", "-o", "b.txt", "--from", "plain", "--to", "aozora", "--check", "--ruby-style",
      "narou_parentheses_full"},
     [](const Cli& p) {
         const auto& convert = command_as<cli::Convert>(p);
         EXPECT_EQ(convert.input, "a.txt");
         EXPECT_EQ(convert.output, "b.txt");
         EXPECT_EQ(convert.from, "plain");
         EXPECT_EQ(convert.to, "aozora");
         EXPECT_TRUE(convert.check);
         EXPECT_EQ(convert.ruby_style, "narou_parentheses_full");
     }},
    {"MigrateFlags",
     {"migrate", "-p", "proj", "--dry-run", "--no-backup"},
     [](const Cli& p) {
         const auto& migrate = command_as<cli::Migrate>(p);
         EXPECT_EQ(migrate.path, "proj");
         EXPECT_TRUE(migrate.dry_run);
         EXPECT_TRUE(migrate.no_backup);
     }},
    {"SortWithoutOrderOrSet",
     {"sort", "--path", "p"},
     [](const Cli& p) {
         const auto& sort = command_as<cli::Sort>(p);
         EXPECT_EQ(sort.path, "p");
         // Leaving out both is no parse error; the command itself gets to see that neither was
         // given.
         EXPECT_FALSE(sort.order);
         EXPECT_FALSE(sort.set);
     }},
    {"EqualsForms",
     {"sort", "--path=p", "--order=a,b", "--set=x:1"},
     [](const Cli& p) {
         // The value is all that follows the equals sign, with commas and colons left for the
         // command to take apart.
         const auto& sort = command_as<cli::Sort>(p);
         EXPECT_EQ(sort.path, "p");
         EXPECT_EQ(sort.order, "a,b");
         EXPECT_EQ(sort.set, "x:1");
     }},
    {"ValueBeginningWithDashViaEquals",
     {"titles", "rename", "-p", "p", "-i", "id", "--title=-draft-"},
     [](const Cli& p) {
         // The equals sign is what lets a value begin with a dash; as a separate word such a value
         // is refused, as in DashValueNeedsEquals. The action sits one level down, hence the
         // second std::get.
         const auto& rename = std::get<cli::TitlesRename>(command_as<cli::Titles>(p).action);
         EXPECT_EQ(rename.title, "-draft-");
     }},
    {"AttachedShortValue",
     {"new", "-nName", "-p=/tmp"},
     [](const Cli& p) {
         // A short option may have its value attached: "-nName" gives "Name", and in "-p=/tmp" the
         // equals sign is dropped, leaving "/tmp".
         const auto& made = command_as<cli::New>(p);
         EXPECT_EQ(made.name, "Name");
         EXPECT_EQ(made.path, "/tmp");
     }},
    {"EmptyValueKept",
     {"new", "--name", "", "--path", "p"},
     [](const Cli& p) { EXPECT_EQ(command_as<cli::New>(p).name, ""); }},
    {"RepairWithoutTarget",
     {"repair"},
     [](const Cli& p) {
         // A bare repair parses, while a bare project or titles is refused in the table further
         // down.
         const auto& repair = command_as<cli::Repair>(p);
         EXPECT_FALSE(repair.check);
         EXPECT_FALSE(repair.action);
     }},
    {"RepairCheckWithoutTarget",
     {"repair", "--check"},
     [](const Cli& p) {
         EXPECT_TRUE(command_as<cli::Repair>(p).check);
         EXPECT_FALSE(command_as<cli::Repair>(p).action);
     }},
    {"RepairAllWithShortCheck",
     {"repair", "-c", "all", "/proj"},
     [](const Cli& p) {
         // The check flag stands before the target and belongs to repair itself, not to the
         // action.
         const auto& repair = command_as<cli::Repair>(p);
         EXPECT_TRUE(repair.check);
         // Has to be an ASSERT, since the next lines look inside the optional action.
         ASSERT_TRUE(repair.action);
         EXPECT_EQ(repair.action->kind, cli::RepairAction::Kind::All);
         EXPECT_EQ(repair.action->path, "/proj");
     }},
    {"RepairNodeWithNestedJson",
     {"repair", "node", "--json", "nodes/a.json"},
     [](const Cli& p) {
         // --json reaches the top-level field from two levels down and is not mistaken for the
         // node's path.
         EXPECT_TRUE(p.json);
         const auto& repair = command_as<cli::Repair>(p);
         ASSERT_TRUE(repair.action);
         EXPECT_EQ(repair.action->kind, cli::RepairAction::Kind::Node);
         EXPECT_EQ(repair.action->path, "nodes/a.json");
     }},
    {"RepairTargetsInOrder",
     {"repair", "nodes", "n"},
     [](const Cli& p) { EXPECT_EQ(command_as<cli::Repair>(p).action->kind, cli::RepairAction::Kind::Nodes); }},
    {"RepairSettings",
     {"repair", "settings", "s"},
     [](const Cli& p) { EXPECT_EQ(command_as<cli::Repair>(p).action->kind, cli::RepairAction::Kind::Settings); }},
    {"RepairProject",
     {"repair", "project", "."},
     [](const Cli& p) { EXPECT_EQ(command_as<cli::Repair>(p).action->kind, cli::RepairAction::Kind::Project); }},
    {"ProjectRename",
     {"project", "rename", "-p", "proj", "-n", "It's a \"name\""},
     [](const Cli& p) {
         // The words arrive already split, so quotes and spaces are ordinary characters and stay
         // in the name.
         const auto& rename = std::get<cli::ProjectRename>(command_as<cli::Project>(p).action);
         EXPECT_EQ(rename.path, "proj");
         EXPECT_EQ(rename.name, "It's a \"name\"");
     }},
    {"TitlesRenameNestedJson",
     {"titles", "rename", "--path", "p", "--id", "i", "--title", "題", "--json"},
     [](const Cli& p) {
         EXPECT_TRUE(p.json);
         const auto& rename = std::get<cli::TitlesRename>(command_as<cli::Titles>(p).action);
         EXPECT_EQ(rename.path, "p");
         EXPECT_EQ(rename.id, "i");
         EXPECT_EQ(rename.title, "題");
     }},
    {"RepeatedFlagIsHarmless",
     {"--json", "scan", "--json", "-f", "a", "-v", "-v"},
     [](const Cli& p) {
         // Giving a flag twice changes nothing, whereas an option with a value is refused the
         // second time, as in RepeatedTextOption.
         EXPECT_TRUE(p.json);
         EXPECT_TRUE(command_as<cli::Scan>(p).verbose);
     }},
};

// The case name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommandLine, ParsesInto, ::testing::ValuesIn(parse_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Words that give no Cli. Help comes back the same way as an error, told apart by its kind.
struct RefusedCase {
    const char* name;
    Strings words;
    bool is_help;
    // Looked for anywhere in the text, so the wording around it may change without breaking the
    // case.
    const char* text_part;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithText) {
    const auto& c = GetParam();
    auto parsed = parse(c.words);
    ASSERT_FALSE(parsed.has_value());
    // Compared in both directions: help that comes back as an error fails, and so does an error
    // that comes back as help.
    EXPECT_EQ(parsed.error().kind == cli::parser::ParseError::Kind::Help, c.is_help);
    EXPECT_NE(parsed.error().text.find(c.text_part), std::string::npos) << parsed.error().text;
    // The text must end its own last line, so a caller can print it as it is.
    EXPECT_TRUE(parsed.error().text.ends_with("\n"));
}

// The three UTF-8 cases put bad bytes in each place a word can land: the path, an option's value
// and the remaining words. 0xFF occurs in no valid text, 0xC3 needs a continuation byte that 0x28
// is not, and ED A0 80 would be the surrogate U+D800. A bare "project" prints its help page yet
// still counts as an error, and adding --json turns that into the short message about a missing
// subcommand.
const RefusedCase refused_cases[] = {
    {"UnknownFirstOption", {"--anything"}, false, "unexpected argument '--anything'"},
    {"UnknownShortOption", {"-x"}, false, "unexpected argument '-x'"},
    {"NoVersionRequest", {"--version"}, false, "unexpected argument '--version'"},
    {"ConvertWithoutFormats", {"convert", "-i", "a.txt", "-o", "b.txt"}, false, "--from <FROM>\n  --to <TO>"},
    {"NewWithoutPath", {"new", "--name", "x"}, false, "--path <PATH>"},
    {"ImportWithoutProject", {"import", "--file", "a.txt"}, false, "--project <PROJECT>"},
    {"MissingValue", {"sort", "--path"}, false, "a value is required for '--path <PATH>'"},
    {"DashValueNeedsEquals", {"new", "--name", "-x", "--path", "p"}, false, "'--name=-x'"},
    {"RepeatedTextOption",
     {"new", "--name", "a", "--name", "b", "--path", "p"},
     false,
     "'--name <NAME>' cannot be used multiple times"},
    {"FlagWithValue", {"migrate", "--path", "p", "--dry-run=yes"}, false, "unexpected value 'yes'"},
    {"ShortFormsAreLocal", {"scan", "--file", "a", "-p", "x"}, false, "unexpected argument '-p'"},
    {"UnknownRepairTarget", {"repair", "everything", "p"}, false, "unrecognized subcommand 'everything'"},
    {"RepairTargetWithoutPath", {"repair", "node"}, false, "<PATH>"},
    {"StrayWordInSubcommand", {"scan", "--file", "a", "extra"}, false, "unexpected argument 'extra'"},
    {"ProjectAlonePrintsItsHelp", {"project"}, false, "Usage: ostrel-vivividi project"},
    {"TitlesAlonePrintsItsHelp", {"titles"}, false, "Usage: ostrel-vivividi titles"},
    {"ProjectWithOnlyJson", {"project", "--json"}, false, "requires a subcommand"},
    {"NonUtf8Path", {"\xff"}, false, "invalid UTF-8"},
    {"NonUtf8Value", {"sort", "--path", "\xc3\x28"}, false, "invalid UTF-8"},
    {"NonUtf8Remaining", {"/p", "rest", "\xed\xa0\x80"}, false, "invalid UTF-8"},
    {"UnknownHelpTopic", {"help", "nosuch"}, false, "unrecognized subcommand 'nosuch'"},
    {"HelpLong", {"--help"}, true, "Usage: ostrel-vivividi [OPTIONS] [PATH] [COMMAND]"},
    {"HelpShortAfterPath", {"/p", "-h"}, true, "Usage: ostrel-vivividi [OPTIONS]"},
    {"HelpSubcommand", {"help", "scan"}, true, "Usage: ostrel-vivividi scan"},
    {"HelpNested", {"help", "project", "rename"}, true, "Usage: ostrel-vivividi project rename"},
    {"HelpInsideRepair", {"repair", "help", "node"}, true, "Repair/Check a single node file"},
    {"HelpOfLeaf", {"titles", "rename", "-h"}, true, "-t, --title <TITLE>"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Refused, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Help, TopLevelListsSubcommandsInOrderAndHidesRemainingArgs) {
    auto parsed = parse({"--help"});
    ASSERT_FALSE(parsed);
    const std::string& text = parsed.error().text;
    // Each search starts just after the previous hit, so a name listed too early is not found and
    // the order is checked too. The line break and two spaces in front tie the match to the start
    // of an entry, not to a word inside a description.
    std::size_t at = 0;
    for (const char* name :
         {"repair", "new", "project", "titles", "sort", "import", "scan", "convert", "migrate", "fixture", "help"}) {
        auto found = text.find(std::string("\n  ") + name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found + 1;
    }
    // The remaining words are accepted by the parser but are not shown to the user.
    EXPECT_EQ(text.find("REMAINING"), std::string::npos);
    EXPECT_EQ(text.find("Ignore unknown"), std::string::npos);
    EXPECT_EQ(text.find("--version"), std::string::npos);
}

TEST(Help, OptionsShowValueNamesHelpAndDefaults) {
    auto convert = parse({"convert", "--help"});
    ASSERT_FALSE(convert);
    EXPECT_NE(convert.error().text.find("--ruby-style <RUBY_STYLE>"), std::string::npos);
    EXPECT_NE(convert.error().text.find("Ruby style (aozora, narou_parentheses_full, etc)"), std::string::npos);
    auto fixture = parse({"help", "fixture"});
    ASSERT_FALSE(fixture);
    EXPECT_NE(fixture.error().text.find("-v, --version <VERSION>"), std::string::npos);
    EXPECT_NE(fixture.error().text.find("[default: 0.1.0]"), std::string::npos);
    auto migrate = parse({"migrate", "-h"});
    ASSERT_FALSE(migrate);
    // The space after the name, together with the missing <DRY_RUN>, shows that the flag is listed
    // without a value.
    EXPECT_NE(migrate.error().text.find("--dry-run "), std::string::npos);
    EXPECT_EQ(migrate.error().text.find("<DRY_RUN>"), std::string::npos);
}

// Errors and help are handed back as text, and printing them is left to the caller. Both streams
// are captured before parsing, so output on either one would be seen.
TEST(LenientParse, PrintsNothing) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(parse({"--anything"}));
    EXPECT_FALSE(parse({"--help"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The usage line follows the name the program was started by: "/opt/bin/other-name" gives
// "other-name".
TEST(LenientParse, ProgramNameComesFromTheFirstArgument) {
    auto parsed = cli::try_parse_cli({"/opt/bin/other-name", "--bogus"});
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().text.find("Usage: other-name [OPTIONS]"), std::string::npos);
}

// The match is on the whole word, with case and spaces counting. "help" is not in the list
// although the help page shows it, and "rename" is an action below project and titles, not a
// subcommand.
TEST(Names, SubcommandNamesAreExact) {
    for (const char* name :
         {"repair", "new", "project", "titles", "sort", "import", "scan", "convert", "migrate", "fixture"})
        EXPECT_TRUE(cli::is_subcommand_name(name)) << name;
    for (const char* name : {"help", "Scan", "scan ", "", "run", "rename"})
        EXPECT_FALSE(cli::is_subcommand_name(name)) << name;
}

// The same exact match one level down; "setting" without its final s is already another word.
TEST(Names, RepairActionNamesAreExact) {
    for (const char* name : {"project", "node", "nodes", "settings", "all"})
        EXPECT_TRUE(cli::is_repair_action_name(name)) << name;
    for (const char* name : {"help", "Node", "setting", "", "repair"})
        EXPECT_FALSE(cli::is_repair_action_name(name)) << name;
}

// Hand-built matches that the grammar itself never yields: the reading guards.
cli::parser::Matches top_level() {
    cli::parser::Matches top;
    top.name = "ostrel-vivividi";
    // The flag has to be present even when it is off, because a missing entry is an error to
    // read_cli, as the first case below shows.
    top.flags["json"] = false;
    return top;
}

TEST(Reading, GuardTexts) {
    {
        // An empty flag map is not read as "off": the first flag looked up is reported by name.
        cli::parser::Matches top;
        EXPECT_EQ(cli::read_cli(top).error(), "the following required argument was not provided: json");
    }
    {
        auto top = top_level();
        top.subcommand = std::make_unique<cli::parser::Matches>();
        top.subcommand->name = "new";
        // The path is there, so the error can only name the value left out.
        top.subcommand->values["path"] = {"p"};
        EXPECT_EQ(cli::read_cli(top).error(), "the following required argument was not provided: name");
    }
    {
        auto top = top_level();
        top.subcommand = std::make_unique<cli::parser::Matches>();
        top.subcommand->name = "scan";
        top.subcommand->values["file"] = {"f"};
        // `file` and `verbose` are filled in, so that reading gets as far as `issues` and stops
        // there.
        top.subcommand->flags["verbose"] = false;
        EXPECT_EQ(cli::read_cli(top).error(), "the following required argument was not provided: issues");
    }
    {
        auto top = top_level();
        top.subcommand = std::make_unique<cli::parser::Matches>();
        top.subcommand->name = "project";
        // read_cli leaves the matches usable, so the same object is given a nested command and
        // read a second time.
        EXPECT_EQ(cli::read_cli(top).error(), "a subcommand is required but one was not provided");
        top.subcommand->subcommand = std::make_unique<cli::parser::Matches>();
        // An unknown name at this level is an error, unlike the unknown top-level name in the next
        // case.
        top.subcommand->subcommand->name = "move";
        EXPECT_EQ(cli::read_cli(top).error(), "the subcommand 'move' wasn't recognized");
    }
    {
        auto top = top_level();
        top.subcommand = std::make_unique<cli::parser::Matches>();
        // An unknown top-level name still reads successfully, but with no command set, so a caller
        // cannot take success to mean that there is one.
        top.subcommand->name = "bogus";
        auto parsed = cli::read_cli(top);
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(parsed->command);
    }
}

}  // namespace
