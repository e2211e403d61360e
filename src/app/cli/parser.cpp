/*
 * Turns the words of a command line into nested matches by following a tree of command shapes.
 * Parser reads the words once from left to right and goes down one level at each subcommand name;
 * when the words run out, it fills in defaults and checks what is required. Errors and help
 * requests both leave as a ParseError, whose text the free functions build from the chain of
 * levels reached so far. Shapes are held by pointer throughout, so the tree must stay alive and
 * unchanged during a parse.
 */
#include "cli/parser.hpp"

#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace cli::parser {

// The pointer leads into this shape's own vector and is valid only as long as that vector is not
// changed.
const CommandShape* CommandShape::find_subcommand(const std::string& word) const {
    for (const auto& sub : subcommands)
        if (sub.name == word) return &sub;
    return nullptr;
}

namespace {

// "help" is no entry in the shapes, as the parser handles the word itself, so its row in the help
// needs a text from here.
constexpr const char* HELP_ABOUT = "Print this message or the help of the given subcommand(s)";

// The command levels from the top down to the one being parsed.
using Chain = std::vector<const CommandShape*>;

// An option as seen from one level: its shape and the level whose matches store it.
struct VisibleOption {
    const OptionDef* shape;
    // For a global option typed after a subcommand this is the ancestor's matches, not the current
    // level's.
    Matches* owner;
};

std::string command_path(const std::string& program, const Chain& chain) {
    std::string path = program;
    // Starts at 1 because the program name stands in for the top shape: top, "repair", "node"
    // gives "PROGRAM repair node".
    for (std::size_t i = 1; i < chain.size(); ++i) path += " " + chain[i]->name;
    return path;
}

std::string option_display(const OptionDef& option) {
    std::string text = "--" + option.long_name;
    if (option.takes_value) text += " <" + option.value_name + ">";
    return text;
}

// Required gives "<PATH>", optional "[PATH]", and a trailing one adds "...".
std::string positional_display(const PositionalDef& positional) {
    std::string text = positional.required ? "<" + positional.value_name + ">" : "[" + positional.value_name + "]";
    if (positional.trailing) text += "...";
    return text;
}

// Options a level accepts besides its own: the global ones of its ancestors.
std::vector<const OptionDef*> inherited_globals(const Chain& chain) {
    std::vector<const OptionDef*> globals;
    // Leaves out the last level, whose own options the caller lists itself. Adding to i rather
    // than subtracting from size() keeps an empty chain from wrapping around.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        for (const auto& option : chain[i]->options)
            if (option.global) globals.push_back(&option);
    return globals;
}

// Only required options are spelled out; the others are covered by "[OPTIONS]". For "new" this
// gives "Usage: PROGRAM new [OPTIONS] --name <NAME> --path <PATH>".
std::string usage_line(const std::string& program, const Chain& chain) {
    const CommandShape& shape = *chain.back();
    std::string usage = "Usage: " + command_path(program, chain) + " [OPTIONS]";
    for (const auto& option : shape.options)
        if (option.required) usage += " " + option_display(option);
    for (const auto& positional : shape.positionals)
        if (!positional.hidden) usage += " " + positional_display(positional);
    if (!shape.subcommands.empty()) usage += shape.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return usage;
}

struct HelpRow {
    std::string left;
    std::string right;
};

// Collects the rows of all three sections before writing any, because they share one column width.
std::string help_text(const std::string& program, const Chain& chain) {
    const CommandShape& shape = *chain.back();
    std::vector<HelpRow> commands, arguments, options;
    for (const auto& sub : shape.subcommands) commands.push_back({sub.name, sub.about});
    if (!shape.subcommands.empty()) commands.push_back({"help", HELP_ABOUT});
    for (const auto& positional : shape.positionals)
        if (!positional.hidden) arguments.push_back({positional_display(positional), positional.help});
    auto option_row = [](const OptionDef& option) {
        // Four spaces take the place of "-p, ", so long names line up whether or not there is a
        // short one.
        std::string left = option.short_name ? fmt::format("-{}, ", *option.short_name) : std::string(4, ' ');
        std::string right = option.help;
        if (option.default_value)
            right += (right.empty() ? "" : " ") + fmt::format("[default: {}]", *option.default_value);
        return HelpRow{left + option_display(option), right};
    };
    for (const auto& option : shape.options) options.push_back(option_row(option));
    for (const auto* option : inherited_globals(chain)) options.push_back(option_row(*option));
    // Added by hand, since help is recognised in option_word and has no OptionDef.
    options.push_back({"-h, --help", "Print help"});

    std::size_t width = 0;
    for (const auto* rows : {&commands, &arguments, &options})
        for (const auto& row : *rows) width = std::max(width, row.left.size());

    std::string text;
    if (!shape.about.empty()) text += shape.about + "\n\n";
    text += usage_line(program, chain) + "\n";
    auto section = [&](const char* title, const std::vector<HelpRow>& rows) {
        if (rows.empty()) return;
        text += fmt::format("\n{}:\n", title);
        for (const auto& row : rows) {
            std::string line = "  " + row.left;
            // With a width of 10, a left part of 4 bytes gets 8 spaces, so the right column starts
            // two past the widest left part. A row without a right part gets no trailing spaces.
            if (!row.right.empty()) line += std::string(width - row.left.size() + 2, ' ') + row.right;
            text += line + "\n";
        }
    };
    section("Commands", commands);
    section("Arguments", arguments);
    section("Options", options);
    return text;
}

// The last level of the chain decides which command's usage line is shown under the message.
ParseError error_at(const std::string& program, const Chain& chain, const std::string& message) {
    return ParseError{ParseError::Kind::Usage, fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n",
                                                           message, usage_line(program, chain))};
}

// Help travels as an error so that parsing stops at once; the kind lets the caller tell it from a
// real mistake.
ParseError help_request(const std::string& program, const Chain& chain) {
    return ParseError{ParseError::Kind::Help, help_text(program, chain)};
}

// Each flag gets an entry of false, so a reader finds the key even when it was not typed. Value
// options get none, because validate() takes a missing key to mean "not given".
void init_flags(Matches& matches, const CommandShape& shape) {
    matches.name = shape.name;
    for (const auto& option : shape.options)
        if (!option.takes_value) matches.flags[option.id] = false;
}

// State of a single parse. chain_ and levels_ grow together, so levels_[i] holds the matches for
// chain_[i]. levels_ starts with the address of root_, so an instance must not be copied or moved,
// and run() gives root_ away, so it can be called only once.
class Parser {
public:
    Parser(const CommandShape& shape, const std::string& program, const std::vector<std::string>& words)
        : program_(program), words_(words) {
        chain_.push_back(&shape);
        levels_.push_back(&root_);
        init_flags(root_, shape);
        refresh_visible();
    }

    std::expected<Matches, ParseError> run() {
        // All words are checked before the first is read, so a bad one is reported even when
        // "--help" comes earlier.
        for (const auto& word : words_)
            if (!text::utf8::valid(word)) return fail("invalid UTF-8 was detected in one or more arguments");
        while (next_ < words_.size()) {
            const std::string& word = words_[next_++];
            std::optional<ParseError> failure;
            // Comes first: once a trailing positional is open, even "--" and "--help" are stored
            // as plain text.
            if (trailing_) {
                current().values[trailing_->id].push_back(word);
            } else if (!only_positionals_ && word == "--") {
                // The "--" itself is not stored. After it, options and subcommand names lose their
                // meaning, so "-- repair" gives a positional.
                only_positionals_ = true;
                given_on_level_ = true;
            } else if (!only_positionals_ && word.size() > 1 && word[0] == '-') {
                // A lone "-" is too short for this branch and counts as a plain word.
                failure = option_word(word);
            } else {
                failure = plain_word(word);
            }
            if (failure) return std::unexpected(std::move(*failure));
        }
        // Has to wait for the last word, because a required option may come anywhere on its level.
        if (auto failure = validate()) return std::unexpected(std::move(*failure));
        return std::move(root_);
    }

private:
    Matches& current() { return *levels_.back(); }
    const CommandShape& shape() const { return *chain_.back(); }

    // Wraps the error for run(); the word handlers use error() instead, inside an optional whose
    // empty state means "go on".
    std::unexpected<ParseError> fail(const std::string& message) const {
        return std::unexpected(error_at(program_, chain_, message));
    }
    ParseError error(const std::string& message) const { return error_at(program_, chain_, message); }

    // Must run after each change to chain_ and levels_. The last level contributes all its
    // options, the ones above only their global ones. Pointers from find_long and find_short lead
    // into visible_ and are dead after this.
    void refresh_visible() {
        visible_.clear();
        for (std::size_t level = 0; level < chain_.size(); ++level)
            for (const auto& option : chain_[level]->options)
                if (level + 1 == chain_.size() || option.global) visible_.push_back({&option, levels_[level]});
    }

    // Takes the name without dashes and wants it in full: "--js" does not find "--json".
    const VisibleOption* find_long(const std::string& name) const {
        for (const auto& option : visible_)
            if (option.shape->long_name == name) return &option;
        return nullptr;
    }
    const VisibleOption* find_short(char name) const {
        for (const auto& option : visible_)
            if (option.shape->short_name == name) return &option;
        return nullptr;
    }

    // An unknown option-like word may open a trailing positional that follows another one.
    const PositionalDef* trailing_after_filled() const {
        const auto& positionals = shape().positionals;
        // At index 0 no positional has been filled, so an unknown option there stays an error.
        if (positional_index_ == 0 || positional_index_ >= positionals.size()) return nullptr;
        const PositionalDef& next = positionals[positional_index_];
        return next.trailing ? &next : nullptr;
    }

    // From here on run() sends each word straight to this positional. The result is always empty,
    // so that callers can return it directly.
    std::optional<ParseError> open_trailing(const PositionalDef& positional, const std::string& word) {
        trailing_ = &positional;
        current().values[positional.id].push_back(word);
        given_on_level_ = true;
        return std::nullopt;
    }

    std::optional<ParseError> store_value(const VisibleOption& option, const std::string& value) {
        auto& values = option.owner->values[option.shape->id];
        // The owner is shared between levels, so a global value option repeated on another level
        // would be caught too. An empty value, as in "--order=", still counts as given. Flags do
        // not come through here and may be repeated.
        if (!values.empty())
            return error(fmt::format("the argument '{}' cannot be used multiple times", option_display(*option.shape)));
        values.push_back(value);
        return std::nullopt;
    }

    // The value of an option given as a separate word.
    std::optional<ParseError> take_next_value(const VisibleOption& option, const std::string& shown) {
        const std::string display = option_display(*option.shape);
        if (next_ >= words_.size())
            return error(fmt::format("a value is required for '{}' but none was supplied", display));
        const std::string& value = words_[next_];
        // A word that looks like an option is not swallowed as a value: "--name -x" fails and the
        // tip offers "--name=-x". A lone "-" is accepted.
        if (value.size() > 1 && value[0] == '-')
            return error(fmt::format(
                "a value is required for '{}' but none was supplied\n\n  tip: to pass '{}' as the value, write '{}={}'",
                display, value, shown, value));
        ++next_;
        return store_value(option, value);
    }

    std::optional<ParseError> option_word(const std::string& word) {
        given_on_level_ = true;
        // Answers at once for the level reached so far, before any check for missing arguments.
        if (word == "--help" || word == "-h") return help_request(program_, chain_);
        if (word.starts_with("--")) {
            // Splits at the first '=' only: "--name=a=b" has it at 6, so the name is the 4
            // characters from 2 and the value is "a=b".
            const auto equals = word.find('=');
            const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const VisibleOption* option = find_long(name);
            if (!option) {
                if (const auto* trailing = trailing_after_filled()) return open_trailing(*trailing, word);
                return error(fmt::format("unexpected argument '{}' found", word));
            }
            if (!option->shape->takes_value) {
                if (equals != std::string::npos)
                    return error(fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                             word.substr(equals + 1), name));
                option->owner->flags[option->shape->id] = true;
                return std::nullopt;
            }
            if (equals != std::string::npos) return store_value(*option, word.substr(equals + 1));
            return take_next_value(*option, "--" + name);
        }
        // A cluster of short options: flags may share one word; a value option takes the rest of it.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const char letter = word[at];
            if (letter == 'h') return help_request(program_, chain_);
            const VisibleOption* option = find_short(letter);
            if (!option) {
                // Only a word whose first letter is unknown may open the trailing list; later in
                // the cluster, the flags before it have already been set.
                if (at == 1)
                    if (const auto* trailing = trailing_after_filled()) return open_trailing(*trailing, word);
                return error(fmt::format("unexpected argument '-{}' found", std::string(1, letter)));
            }
            if (!option->shape->takes_value) {
                option->owner->flags[option->shape->id] = true;
                continue;
            }
            if (at + 1 < word.size()) {
                std::string rest = word.substr(at + 1);
                // Drops one '=' so that "-nFoo" and "-n=Foo" both store "Foo".
                if (rest.starts_with('=')) rest.erase(0, 1);
                return store_value(*option, rest);
            }
            return take_next_value(*option, fmt::format("-{}", letter));
        }
        return std::nullopt;
    }

    std::optional<ParseError> plain_word(const std::string& word) {
        // A subcommand name counts only before the first positional of its level, so
        // positional_index_ is still 0 on the way down and needs no reset.
        if (!only_positionals_ && positional_index_ == 0 && !shape().subcommands.empty()) {
            if (word == "help") return help_subcommand();
            if (const CommandShape* sub = shape().find_subcommand(word)) {
                // The parent's matches own the child on the heap, so the raw pointer kept in
                // levels_ stays good.
                auto& child = current().subcommand = std::make_unique<Matches>();
                init_flags(*child, *sub);
                chain_.push_back(sub);
                levels_.push_back(child.get());
                refresh_visible();
                // Words given to the parent do not count for the new level; validate() relies on
                // this.
                given_on_level_ = false;
                return std::nullopt;
            }
        }
        const auto& positionals = shape().positionals;
        if (positional_index_ < positionals.size()) {
            const PositionalDef& positional = positionals[positional_index_];
            // Returns without moving positional_index_, as a trailing positional takes all the
            // remaining words.
            if (positional.trailing) return open_trailing(positional, word);
            current().values[positional.id].push_back(word);
            ++positional_index_;
            given_on_level_ = true;
            return std::nullopt;
        }
        // Reached at index 0 only if the level has no positionals, as in "project foo"; at the top
        // level the word would have become the path.
        if (!shape().subcommands.empty() && positional_index_ == 0)
            return error(fmt::format("unrecognized subcommand '{}'", word));
        return error(fmt::format("unexpected argument '{}' found", word));
    }

    // Lets "help --json repair" skip the flag. Only the bare long form qualifies.
    bool is_global_flag(const std::string& word) const {
        if (!word.starts_with("--")) return false;
        const VisibleOption* option = find_long(word.substr(2));
        return option && option->shape->global && !option->shape->takes_value;
    }

    // "help [NAME...]": the help of the named subcommand below this level.
    std::optional<ParseError> help_subcommand() {
        // Works on a copy, so looking up names leaves the parser's own levels untouched. "help
        // repair node" extends it by two levels.
        Chain chain = chain_;
        for (; next_ < words_.size(); ++next_) {
            const std::string& word = words_[next_];
            if (is_global_flag(word)) continue;
            // A second "help" ends the walk, and the words after it are ignored.
            if (word == "help") break;
            const CommandShape* sub = chain.back()->find_subcommand(word);
            if (!sub) return error_at(program_, chain, fmt::format("unrecognized subcommand '{}'", word));
            chain.push_back(sub);
        }
        return help_request(program_, chain);
    }

    // Goes from the top level down, so the outermost problem is reported first.
    std::optional<ParseError> validate() {
        for (std::size_t level = 0; level < chain_.size(); ++level) {
            const CommandShape& shape = *chain_[level];
            Matches& matches = *levels_[level];
            // Cut off at this level, so the error shows the usage of the command that lacks
            // something, not of the deepest one.
            const Chain chain(chain_.begin(), chain_.begin() + static_cast<std::ptrdiff_t>(level) + 1);
            std::vector<std::string> missing;
            for (const auto& option : shape.options) {
                if (!option.takes_value || matches.values.contains(option.id)) continue;
                // A default is tried before the required check, so an option with a default is
                // never reported missing.
                if (option.default_value)
                    matches.values[option.id] = {*option.default_value};
                else if (option.required)
                    missing.push_back(option_display(option));
            }
            for (const auto& positional : shape.positionals)
                if (positional.required && !matches.values.contains(positional.id))
                    missing.push_back(positional_display(positional));
            if (!missing.empty()) {
                std::string message = "the following required arguments were not provided:";
                for (const auto& item : missing) message += "\n  " + item;
                return error_at(program_, chain, message);
            }
            if (shape.subcommand_required && !matches.subcommand) {
                // A level without a subcommand is the deepest one, which is the level
                // given_on_level_ describes. A bare "project" gets the full help, still as a usage
                // error, while "project --json" gets the short message below.
                if (!given_on_level_) return ParseError{ParseError::Kind::Usage, help_text(program_, chain)};
                std::string names;
                // Each name brings its own ", ", so the fixed "help" closes the list: "rename,
                // help".
                for (const auto& sub : shape.subcommands) names += sub.name + ", ";
                return error_at(
                    program_, chain,
                    fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}help]",
                                command_path(program_, chain), names));
            }
        }
        return std::nullopt;
    }

    // References to the caller's objects, which must outlive the parser.
    const std::string& program_;
    const std::vector<std::string>& words_;
    // Index of the first word not yet read; it is already past the word being handled.
    std::size_t next_ = 0;
    Matches root_;
    Chain chain_;
    std::vector<Matches*> levels_;
    std::vector<VisibleOption> visible_;
    // Number of ordinary positionals filled on the current level.
    std::size_t positional_index_ = 0;
    const PositionalDef* trailing_ = nullptr;
    bool only_positionals_ = false;
    bool given_on_level_ = false;
};

}  // namespace

std::expected<Matches, ParseError> parse(const CommandShape& shape, const std::string& program,
                                         const std::vector<std::string>& words) {
    return Parser(shape, program, words).run();
}

// Gives errors found outside a parse the same form; with a one-level chain, the usage line is that
// of the given shape alone.
ParseError usage_error(const CommandShape& shape, const std::string& program, const std::string& message) {
    return error_at(program, Chain{&shape}, message);
}

}  // namespace cli::parser
