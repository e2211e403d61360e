/*
 * Describes the command line as plain data: a tree of command shapes that the parser walks, and
 * from which it also writes its usage and help texts. Small builders fill one option or one
 * command each, and grammar() joins their results into the tree. The two name checks at the end
 * keep lists of their own, so a subcommand added to or renamed in the tree must be changed there
 * too.
 */
#include "cli/cli.hpp"

#include <array>

namespace cli {

namespace {

using parser::CommandShape;
using parser::OptionDef;
using parser::PositionalDef;

// The long option and the value name follow from the id: "ruby_style" gives
// "--ruby-style" and "RUBY_STYLE".
OptionDef text_option(std::string id, std::optional<char> short_name, bool required, std::string help,
                      std::optional<std::string> default_value = std::nullopt) {
    OptionDef option;
    // Both derived names copy the id, so the id itself may be moved from only after them. For
    // "dry_run" the long name becomes "dry-run", while the matches are still stored under
    // "dry_run".
    option.long_name = id;
    for (auto& c : option.long_name)
        if (c == '_') c = '-';
    option.value_name = id;
    // Only ASCII letters are raised; underscores and digits stay as they are.
    for (auto& c : option.value_name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    option.id = std::move(id);
    option.short_name = short_name;
    option.takes_value = true;
    option.required = required;
    option.help = std::move(help);
    option.default_value = std::move(default_value);
    return option;
}

// Goes through text_option so that a flag's long name follows the same rule, then takes back what
// makes it a value option. The empty short_name of a long-only flag matches no letter.
OptionDef flag(std::string id, std::optional<char> short_name, std::string help) {
    OptionDef option = text_option(std::move(id), short_name, false, std::move(help));
    option.value_name.clear();
    option.takes_value = false;
    return option;
}

CommandShape command(std::string name, std::string about, std::vector<OptionDef> options) {
    CommandShape shape;
    shape.name = std::move(name);
    shape.about = std::move(about);
    shape.options = std::move(options);
    return shape;
}

// The path is a required positional, so "repair node" without one ends in the parser's list of
// missing arguments.
CommandShape repair_target(std::string name, std::string about) {
    CommandShape shape = command(std::move(name), std::move(about), {});
    PositionalDef path;
    path.id = "path";
    path.value_name = "PATH";
    path.required = true;
    shape.positionals.push_back(path);
    return shape;
}

// The check flag belongs to this level and is not global: "repair -c node FILE" is accepted, while
// "repair node -c FILE" is an unexpected argument. Its value is found in the matches of "repair",
// not in those of the target.
CommandShape repair() {
    CommandShape shape = command("repair", "Repair and validation tools", {flag("check", 'c', "")});
    shape.subcommands = {
        repair_target("project", "Repair/Check project metadata (project.json)"),
        repair_target("node", "Repair/Check a single node file"),
        repair_target("nodes", "Repair/Check all node files in nodes/ directory"),
        repair_target("settings", "Repair/Check settings files (titles.json, sort.json, etc.)"),
        repair_target("all", "Repair/Check everything in the project (metadata, settings, nodes)"),
    };
    return shape;
}

CommandShape project() {
    CommandShape shape = command("project", "", {});
    // Without a subcommand this level has nothing to run, so the parser refuses a bare "project".
    shape.subcommand_required = true;
    shape.subcommands = {command("rename", "",
                                 {text_option("path", 'p', true, "Path to the project directory"),
                                  text_option("name", 'n', true, "New name for the project")})};
    return shape;
}

// Short letters need to be unique only among the options visible at one level, which is why 'p',
// 'i' and 't' may mean something else in other commands.
CommandShape titles() {
    CommandShape shape = command("titles", "", {});
    shape.subcommand_required = true;
    shape.subcommands = {command("rename", "",
                                 {text_option("path", 'p', true, "Path to the project directory"),
                                  text_option("id", 'i', true, "ID of the node to rename"),
                                  text_option("title", 't', true, "New title for the node")})};
    return shape;
}

}  // namespace

parser::CommandShape grammar() {
    CommandShape top;
    top.name = "ostrel-vivividi";
    OptionDef json = flag("json", std::nullopt, "");
    // Global, so "--json" is accepted before or after a subcommand name; either way it is stored
    // in the top level's matches.
    json.global = true;
    top.options = {json};
    // A first word that is no subcommand name is taken as this path.
    PositionalDef path;
    path.id = "path";
    path.value_name = "PATH";
    PositionalDef remaining;
    remaining.id = "remaining_args";
    remaining.value_name = "REMAINING_ARGS";
    // Once the path is filled, an unknown option opens this list and each later word joins it. In
    // "proj --port 5", "proj" is the path and "--port" and "5" land here. A known option such as
    // "--json" is still obeyed until the list opens.
    remaining.trailing = true;
    remaining.hidden = true;
    remaining.help = "Ignore unknown arguments (e.g. the flags a web-view development runner appends)";
    top.positionals = {path, remaining};
    // The order here is the order in the help text. Values are stored as typed: the formats and
    // styles named in the help strings are not checked by the parser.
    top.subcommands = {
        repair(),
        command("new", "",
                {text_option("name", 'n', true, "Name of the project"),
                 text_option("path", 'p', true, "Path to create the project in")}),
        project(),
        titles(),
        command("sort", "",
                {text_option("path", 'p', true, "Path to the project"),
                 text_option("order", std::nullopt, false, "List of Node IDs in order (comma separated)"),
                 text_option("set", std::nullopt, false, "Set rank for specific ID (id:rank)")}),
        command("import", "",
                {text_option("file", 'f', true, "Path to the text file to import"),
                 text_option("project", 'p', true, "Path to the project directory"),
                 flag("check", std::nullopt, "Check mode (dry-run)"),
                 text_option("format", std::nullopt, false, "Format hint (aozora, plaintext)")}),
        command("scan", "",
                {text_option("file", 'f', true, "Path to the text file to scan"),
                 flag("verbose", 'v', "Verbose mode (show line-by-line tokens)"),
                 flag("issues", std::nullopt, "Show only potential issues (unparsed tags)"),
                 text_option("format", std::nullopt, false, "Format hint (aozora, plaintext)")}),
        command(
            "convert", "",
            {text_option("input", 'i', true, "Input file path"), text_option("output", 'o', true, "Output file path"),
             text_option("from", std::nullopt, true, "Source format (aozora, plain, moxil)"),
             text_option("to", std::nullopt, true, "Target format (aozora)"),
             flag("check", std::nullopt, "Check mode (verify round-trip)"),
             text_option("ruby_style", std::nullopt, false, "Ruby style (aozora, narou_parentheses_full, etc)")}),
        command("migrate", "",
                {text_option("path", 'p', true, "Path to the project"),
                 flag("dry_run", std::nullopt, "Dry run (do not modify files)"),
                 flag("no_backup", std::nullopt, "Skip backup")}),
        command("fixture", "",
                {text_option("out", 'o', true, "Output path for the fixture project"),
                 text_option("version", 'v', false, "Version to set in the fixture project", "0.1.0")}),
    };
    return top;
}

// Exact, case-sensitive match; "help" is not in the list, since the parser handles that word
// itself. The array size must equal the number of names: a larger size leaves an empty entry,
// which would match an empty word.
bool is_subcommand_name(std::string_view name) {
    static constexpr std::array<std::string_view, 10> names = {"repair", "new",  "project", "titles",  "sort",
                                                               "import", "scan", "convert", "migrate", "fixture"};
    for (auto known : names)
        if (name == known) return true;
    return false;
}

// Must hold the same names as the subcommands built in repair(), under the same rule for the array
// size.
bool is_repair_action_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names = {"project", "node", "nodes", "settings", "all"};
    for (auto known : names)
        if (name == known) return true;
    return false;
}

}  // namespace cli
