// The command line of ostrel-vivividi: without a subcommand it starts the GUI
// (optionally on the project folder PATH); with one it runs one maintenance
// operation and prints its result envelope.
#pragma once
#include "cli/parser.hpp"
#include "util/result.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

// The target of `repair`; every target takes one PATH.
struct RepairAction {
    enum class Kind { Project, Node, Nodes, Settings, All };
    Kind kind = Kind::Project;
    std::string path;
};

struct ProjectRename {
    std::string path;
    std::string name;
};
using ProjectAction = std::variant<ProjectRename>;

struct TitlesRename {
    std::string path;
    std::string id;
    std::string title;
};
using TitlesAction = std::variant<TitlesRename>;

// One record per subcommand; text fields hold the argument unchanged (valid UTF-8).
struct Repair {
    bool check = false;
    std::optional<RepairAction> action;
};
struct New {
    std::string name;
    std::string path;
};
struct Project {
    ProjectAction action;
};
struct Titles {
    TitlesAction action;
};
struct Sort {
    std::string path;
    std::optional<std::string> order;
    std::optional<std::string> set;
};
struct Import {
    std::string file;
    std::string project;
    bool check = false;
    std::optional<std::string> format;
};
struct Scan {
    std::string file;
    bool verbose = false;
    bool issues = false;
    std::optional<std::string> format;
};
struct Convert {
    std::string input;
    std::string output;
    std::string from;
    std::string to;
    bool check = false;
    std::optional<std::string> ruby_style;
};
struct Migrate {
    std::string path;
    bool dry_run = false;
    bool no_backup = false;
};
struct Fixture {
    std::string out;
    std::string version;
};

// The alternatives keep the order of the subcommands in the help listing.
using Commands = std::variant<Repair, New, Project, Titles, Sort, Import, Scan, Convert, Migrate, Fixture>;

struct Cli {
    bool json = false;
    std::optional<std::string> path;
    std::optional<Commands> command;          // absent: start the GUI
    std::vector<std::string> remaining_args;  // accepted and never read
};

// The grammar, built afresh for every parse.
parser::CommandShape grammar();

bool is_subcommand_name(std::string_view name);
bool is_repair_action_name(std::string_view name);

// Reads what the parser matched into a Cli; the error texts guard the
// agreement between the grammar and this reading.
Result<Cli> read_cli(const parser::Matches& matches);

// Keeps the process arguments (program path first) for every later parse.
void set_process_args(int argc, char** argv);
void set_process_args(std::vector<std::string> args);
std::vector<std::string> process_args();

// The strict parse of the process arguments: help ends the process on stdout
// with status 0, any other failure on stderr with status 2.
Cli parse_cli();
// The lenient parse: prints nothing, returns the failure.
std::expected<Cli, parser::ParseError> try_parse_cli();
// Parses the given arguments (program path first).
std::expected<Cli, parser::ParseError> try_parse_cli(const std::vector<std::string>& args);

}  // namespace cli
