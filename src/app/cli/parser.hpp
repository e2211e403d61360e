// A small declarative argument parser: the grammar is data (CommandShape), a
// parse yields the matched values per command level (Matches) or a ParseError
// that carries the exact text to print, its stream and the exit status.
#pragma once
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli::parser {

struct OptionDef {
    std::string id;
    std::string long_name;           // without the leading "--"
    std::optional<char> short_name;  // local to the command level that declares it
    std::string value_name;          // empty for flags
    bool takes_value = false;
    bool required = false;
    std::optional<std::string> default_value;
    std::string help;
    bool global = false;  // accepted on every level below the declaring one
};

struct PositionalDef {
    std::string id;
    std::string value_name;
    bool required = false;
    // Once it starts it takes every remaining word, options included.
    bool trailing = false;
    bool hidden = false;
    std::string help;
};

struct CommandShape {
    std::string name;
    std::string about;
    std::vector<OptionDef> options;
    std::vector<PositionalDef> positionals;
    std::vector<CommandShape> subcommands;
    bool subcommand_required = false;

    const CommandShape* find_subcommand(const std::string& word) const;
};

// What one command level matched. Values keep their command-line order.
struct Matches {
    std::string name;
    std::map<std::string, std::vector<std::string>> values;  // text options and positionals
    std::map<std::string, bool> flags;                       // every flag of the level, given or not
    std::unique_ptr<Matches> subcommand;
};

struct ParseError {
    enum class Kind { Help, Usage };
    Kind kind = Kind::Usage;
    std::string text;  // ready to print, ends with a line break

    int exit_status() const { return kind == Kind::Help ? 0 : 2; }
    bool to_stdout() const { return kind == Kind::Help; }
};

// Parses `words` (without the program path) against `shape`. `program` is the
// name shown in usage and help.
std::expected<Matches, ParseError> parse(const CommandShape& shape, const std::string& program,
                                         const std::vector<std::string>& words);

// A failure of reading matches into records, shown like the parser's own errors.
ParseError usage_error(const CommandShape& shape, const std::string& program, const std::string& message);

}  // namespace cli::parser
