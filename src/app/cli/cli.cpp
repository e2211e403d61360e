/*
 * Turns the process arguments into a typed Cli record. The arguments come from a stored copy or,
 * when none was set, from /proc/self/cmdline; try_parse_cli splits off the program name, runs the
 * parser over the rest with the grammar, and read_cli then copies the matches by id into the
 * records. A failure travels back as a value through all these steps, and only parse_cli prints it
 * and ends the process. The stored arguments are the state the parses share, guarded by a mutex,
 * and set_process_args replaces them for the parses that follow.
 */
#include "cli/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>

namespace cli {

namespace {

using parser::Matches;

std::string missing_text(std::string_view id) {
    return "the following required argument was not provided: " + std::string(id);
}

// An id without an entry and an entry without values fail alike. A value that is itself an empty
// string counts as given, and of several values only the first is used.
Result<std::string> required_text(const Matches& matches, std::string_view id) {
    auto found = matches.values.find(std::string(id));
    if (found == matches.values.end() || found->second.empty()) return err(missing_text(id));
    return found->second.front();
}

std::optional<std::string> optional_text(const Matches& matches, std::string_view id) {
    auto found = matches.values.find(std::string(id));
    if (found == matches.values.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

// A flag without an entry is an error, not false: the matches have to hold an entry for each flag
// read here, whether or not the user gave it.
Result<bool> read_flag(const Matches& matches, std::string_view id) {
    auto found = matches.flags.find(std::string(id));
    if (found == matches.flags.end()) return err(missing_text(id));
    return found->second;
}

// The pointer is borrowed from the matches and is valid only as long as they live.
Result<const Matches*> nested(const Matches& matches) {
    if (!matches.subcommand) return err("a subcommand is required but one was not provided");
    return matches.subcommand.get();
}

std::unexpected<std::string> unrecognized(const std::string& name) {
    return err("the subcommand '" + name + "' wasn't recognized");
}

// No subcommand, or a name that is not a repair action, is a success with an empty action; only an
// action without its path fails.
Result<std::optional<RepairAction>> read_repair_action(const Matches& matches) {
    if (!matches.subcommand || !is_repair_action_name(matches.subcommand->name)) return std::nullopt;
    const Matches& sub = *matches.subcommand;
    static const std::pair<const char*, RepairAction::Kind> kinds[] = {
        {"project", RepairAction::Kind::Project}, {"node", RepairAction::Kind::Node},
        {"nodes", RepairAction::Kind::Nodes},     {"settings", RepairAction::Kind::Settings},
        {"all", RepairAction::Kind::All},
    };
    // A name missing from the table would keep the default kind, Project, so the table has to
    // cover each name is_repair_action_name accepts.
    RepairAction action;
    for (const auto& [name, kind] : kinds)
        if (sub.name == name) action.kind = kind;
    auto path = required_text(sub, "path");
    if (!path) return std::unexpected(path.error());
    action.path = *path;
    return action;
}

// Unlike the repair action, a missing or unknown subcommand is an error here, because the record
// has no empty state to stand for it.
Result<ProjectAction> read_project_action(const Matches& matches) {
    auto sub = nested(matches);
    if (!sub) return std::unexpected(sub.error());
    if ((*sub)->name != "rename") return unrecognized((*sub)->name);
    auto path = required_text(**sub, "path");
    if (!path) return std::unexpected(path.error());
    auto name = required_text(**sub, "name");
    if (!name) return std::unexpected(name.error());
    return ProjectRename{*path, *name};
}

Result<TitlesAction> read_titles_action(const Matches& matches) {
    auto sub = nested(matches);
    if (!sub) return std::unexpected(sub.error());
    if ((*sub)->name != "rename") return unrecognized((*sub)->name);
    auto path = required_text(**sub, "path");
    if (!path) return std::unexpected(path.error());
    auto id = required_text(**sub, "id");
    if (!id) return std::unexpected(id.error());
    auto title = required_text(**sub, "title");
    if (!title) return std::unexpected(title.error());
    return TitlesRename{*path, *id, *title};
}

// Reads the fields of one subcommand in declaration order; the first missing one fails.
class FieldReader {
public:
    explicit FieldReader(const Matches& matches) : matches_(matches) {}

    // After a failure the later reads do nothing, so the error kept is the first one and a caller
    // can list its fields without checking in between.
    void text(std::string& field, std::string_view id) {
        if (error_) return;
        if (auto value = required_text(matches_, id))
            field = *value;
        else
            error_ = value.error();
    }
    // Absence is no failure here: the field is simply left without a value.
    void optional(std::optional<std::string>& field, std::string_view id) {
        if (!error_) field = optional_text(matches_, id);
    }
    void flag(bool& field, std::string_view id) {
        if (error_) return;
        if (auto value = read_flag(matches_, id))
            field = *value;
        else
            error_ = value.error();
    }
    // The value is computed before the call, even when an earlier read has failed; it is then
    // dropped and the earlier error stays.
    template <class T>
    void nested(T& field, Result<T> value) {
        if (error_) return;
        if (value)
            field = std::move(*value);
        else
            error_ = value.error();
    }

    // The record is handed on only when no read failed, so a half-filled one never leaves the
    // reader.
    template <class T>
    Result<Commands> finish(T record) const {
        if (error_) return err(*error_);
        return Commands{std::move(record)};
    }

private:
    // Held by reference: the matches must outlive the reader.
    const Matches& matches_;
    std::optional<std::string> error_;
};

// Each branch reads by the ids the grammar gives its arguments, so a renamed id has to change in
// both places. The order of the reads decides which error is reported: a convert that lacks both
// "from" and "to" names "from".
Result<Commands> read_commands(const Matches& sub) {
    FieldReader read(sub);
    const std::string& name = sub.name;
    if (name == "repair") {
        Repair record;
        read.flag(record.check, "check");
        read.nested(record.action, read_repair_action(sub));
        return read.finish(std::move(record));
    }
    if (name == "new") {
        New record;
        read.text(record.name, "name");
        read.text(record.path, "path");
        return read.finish(std::move(record));
    }
    if (name == "project") {
        Project record;
        read.nested(record.action, read_project_action(sub));
        return read.finish(std::move(record));
    }
    if (name == "titles") {
        Titles record;
        read.nested(record.action, read_titles_action(sub));
        return read.finish(std::move(record));
    }
    if (name == "sort") {
        Sort record;
        read.text(record.path, "path");
        read.optional(record.order, "order");
        read.optional(record.set, "set");
        return read.finish(std::move(record));
    }
    if (name == "import") {
        Import record;
        read.text(record.file, "file");
        read.text(record.project, "project");
        read.flag(record.check, "check");
        read.optional(record.format, "format");
        return read.finish(std::move(record));
    }
    if (name == "scan") {
        Scan record;
        read.text(record.file, "file");
        read.flag(record.verbose, "verbose");
        read.flag(record.issues, "issues");
        read.optional(record.format, "format");
        return read.finish(std::move(record));
    }
    if (name == "convert") {
        Convert record;
        read.text(record.input, "input");
        read.text(record.output, "output");
        read.text(record.from, "from");
        read.text(record.to, "to");
        read.flag(record.check, "check");
        read.optional(record.ruby_style, "ruby_style");
        return read.finish(std::move(record));
    }
    if (name == "migrate") {
        Migrate record;
        read.text(record.path, "path");
        read.flag(record.dry_run, "dry_run");
        read.flag(record.no_backup, "no_backup");
        return read.finish(std::move(record));
    }
    if (name == "fixture") {
        Fixture record;
        read.text(record.out, "out");
        read.text(record.version, "version");
        return read.finish(std::move(record));
    }
    // From read_cli this is reached only by a name that is_subcommand_name accepts but no branch
    // above handles.
    return unrecognized(name);
}

// Guards stored_args, which both the setter and the lazy read in process_args change.
std::mutex args_mutex;
std::optional<std::vector<std::string>> stored_args;

// Linux keeps the arguments of the running process here, NUL-separated.
std::vector<std::string> read_proc_cmdline() {
    // If the file cannot be opened the text is empty, and so is the list of arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    // For "a\0bc\0" the pieces are "a" (0 to 1) and "bc" (2 to 4); start is then 5, the size, so
    // the closing NUL adds no empty argument. Two NULs in a row do give one, which keeps an empty
    // argument in its place.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        // The last piece may lack its NUL; it then runs to the end of the text.
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace

Result<Cli> read_cli(const parser::Matches& matches) {
    Cli cli;
    auto json = read_flag(matches, "json");
    if (!json) return std::unexpected(json.error());
    cli.json = *json;
    cli.path = optional_text(matches, "path");
    // Any other subcommand name is passed over without an error and leaves the command absent,
    // which stands for starting the GUI.
    if (matches.subcommand && is_subcommand_name(matches.subcommand->name)) {
        auto command = read_commands(*matches.subcommand);
        if (!command) return std::unexpected(command.error());
        cli.command = std::move(*command);
    }
    if (auto found = matches.values.find("remaining_args"); found != matches.values.end())
        cli.remaining_args = found->second;
    return cli;
}

// The range stops before the null pointer that ends argv, and the strings are copied, so argv is
// not needed afterwards.
void set_process_args(int argc, char** argv) { set_process_args(std::vector<std::string>(argv, argv + argc)); }

void set_process_args(std::vector<std::string> args) {
    std::lock_guard lock(args_mutex);
    stored_args = std::move(args);
}

// Returns a copy, so the caller can use it after the lock is released. The first call without set
// arguments reads them from the system and keeps the result, even an empty one.
std::vector<std::string> process_args() {
    std::lock_guard lock(args_mutex);
    if (!stored_args) stored_args = read_proc_cmdline();
    return *stored_args;
}

// With {"/usr/bin/tool", "sort", "p"} the program is "tool" and the words are "sort" and "p". The
// program name goes into the error texts as well as the parse.
std::expected<Cli, parser::ParseError> try_parse_cli(const std::vector<std::string>& args) {
    std::string program = "ostrel-vivividi";
    if (!args.empty() && !args.front().empty()) {
        auto name = std::filesystem::path(args.front()).filename().string();
        // A path that ends in a slash has no file name; the default name then stays.
        if (!name.empty()) program = name;
    }
    // With no arguments begin() + 1 would pass the end, so the range is made empty instead.
    const std::vector<std::string> words(args.empty() ? args.end() : args.begin() + 1, args.end());
    const parser::CommandShape shape = grammar();
    auto matches = parser::parse(shape, program, words);
    if (!matches) return std::unexpected(std::move(matches.error()));
    auto cli = read_cli(*matches);
    // A reading error is plain text; wrapping it as a usage error gives callers the same failure
    // type as the parser's own.
    if (!cli) return std::unexpected(parser::usage_error(shape, program, cli.error()));
    return std::move(*cli);
}

std::expected<Cli, parser::ParseError> try_parse_cli() { return try_parse_cli(process_args()); }

Cli parse_cli() {
    auto cli = try_parse_cli();
    if (cli) return std::move(*cli);
    const parser::ParseError& failure = cli.error();
    std::ostream& out = failure.to_stdout() ? std::cout : std::cerr;
    out << failure.text << std::flush;
    // Does not return, so the caller gets a Cli only from a successful parse.
    std::exit(failure.exit_status());
}

}  // namespace cli
