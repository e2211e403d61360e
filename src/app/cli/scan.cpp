/*
 * Scans a text file for annotation marks that the Aozora tokenizer left as plain words, and counts
 * features it did recognise. run first takes the lock of the project the file seems to lie in,
 * then reads and decodes the bytes and settles the format. Plain text only has its lines counted;
 * other formats go through scan_annotated, which tokenizes line by line and fills a ScanResult.
 * That record then becomes JSON with every issue in to_value, or text with at most a short list in
 * render_text.
 */
#include "cli/scan.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <type_traits>

#include "cli/file_extension_check.hpp"
#include "cli/path_parts.hpp"
#include "cli/project_folder_lock.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "importer/import_file.hpp"
#include "project_files/read_text_file.hpp"
#include "text/newline.hpp"
#include "text/utf8.hpp"

namespace cli::scan {
namespace {

namespace token = importer::formats::aozora::tokenizer::token;
using importer::formats::aozora::tokenizer::Token;

// Leading and trailing characters with the White_Space property (U+3000 among them) removed.
std::string_view trim_white_space(std::string_view text) {
    // ICU's U8_NEXT works on unsigned bytes with 32-bit offsets and moves `at` past the character
    // it reads, so each character's start is kept aside. For U+3000 followed by "ab " the start is
    // 3 and the end 5, which leaves "ab".
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::optional<std::int32_t> begin;
    std::int32_t end = 0;  // one past the last character that is not white space
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // An ill-formed sequence gives a negative value and is kept as text, not trimmed.
        if (c >= 0 && u_isUWhiteSpace(c)) continue;
        if (!begin) begin = start;
        end = at;
    }
    if (!begin) return {};
    return text.substr(static_cast<std::size_t>(*begin), static_cast<std::size_t>(end - *begin));
}

// The feature a token counts for, or none for the kinds the scan does not count.
const char* counted_feature(const Token& token) {
    return std::visit(
        [](const auto& kind) -> const char* {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, token::Ruby>) return "Ruby";
            if constexpr (std::is_same_v<Kind, token::Note>) return "Note";
            if constexpr (std::is_same_v<Kind, token::Gaiji>) return "Gaiji";
            if constexpr (std::is_same_v<Kind, token::Kaeriten>) return "Kaeriten";
            if constexpr (std::is_same_v<Kind, token::IndentStart>) return "Indentation";
            if constexpr (std::is_same_v<Kind, token::Heading>) return "Heading";
            if constexpr (std::is_same_v<Kind, token::AlignStart>) return "Alignment";
            if constexpr (std::is_same_v<Kind, token::WarichuStart>) return "Warichu";
            if constexpr (std::is_same_v<Kind, token::PageBreak>) return "PageBreak";
            if constexpr (std::is_same_v<Kind, token::Rule>) return "Rule";
            if constexpr (std::is_same_v<Kind, token::Image>) return "Image";
            return nullptr;
        },
        token);
}

// The lock of the project the file lies in: a project file's own folder, else the folder
// above the file's folder (a node file in "nodes").
Result<std::optional<project_folder_lock::ProjectLock>> lock_project_of(const std::string& file) {
    auto candidate = path_parts::parent_of(file);
    // "p/project.json.zarn" gives "p", and "p/nodes/a.txt" gives "p" after the second step. A bare
    // "a.txt" has the empty parent, whose own parent is none, so no lock is taken.
    if (candidate && path_parts::extension_of(file) != "zarn") candidate = path_parts::parent_of(*candidate);
    std::optional<std::filesystem::path> folder;
    if (candidate) folder = *candidate;
    return project_folder_lock::acquire_if_project(folder);
}

// The outer parentheses are needed: FindAndConsume hands back what a group captured. Each pattern
// wants at least one character between the brackets, so an empty 《》 is not reported.
struct IssuePatterns {
    RE2 note{"(［＃[^］]+］)"};
    RE2 ruby{"(《[^》]+》)"};
};

// Every match from left to right, none overlapping. Most text holds no opening bracket at
// all, and a plain search says so faster than the pattern can.
void collect_matches(const RE2& pattern, std::string_view opening, std::string_view text, const char* prefix,
                     std::vector<std::string>& out) {
    // `opening` must be text that every match of `pattern` contains, or this shortcut would drop
    // matches.
    if (text.find(opening) == std::string_view::npos) return;
    re2::StringPiece rest(text.data(), text.size());
    re2::StringPiece match;
    while (RE2::FindAndConsume(&rest, pattern, &match)) out.push_back(prefix + std::string(match.data(), match.size()));
}

ScanResult scan_annotated(std::string_view text, std::string format) {
    const IssuePatterns patterns;
    ScanResult result{std::move(format), 0, {}, {}};
    for (std::string_view line : text::newline::split_lines(text)) {
        ++result.total_lines;
        std::vector<std::string> messages;
        for (const Token& token : importer::formats::aozora::tokenizer::tokenize_line(line)) {
            // A forward reference's quoted words are the writer's text too.
            const std::string* words = nullptr;
            // A token is either searched for leftover marks or offered for counting, not both:
            // plain text and quoted words are no features. The pointer refers into the token and
            // is used only within this turn of the loop.
            if (const auto* plain = std::get_if<token::Text>(&token)) words = &plain->text;
            if (const auto* reference = std::get_if<token::ForwardReference>(&token)) words = &reference->quoted;
            if (words) {
                collect_matches(patterns.note, "［＃", *words, "Unparsed Note: ", messages);
                collect_matches(patterns.ruby, "《", *words, "Unparsed Ruby: ", messages);
            } else if (const char* feature = counted_feature(token)) {
                ++result.features[feature];
            }
        }
        // One issue per line however many marks it holds, which is why the size of the list is a
        // count of lines.
        if (!messages.empty()) result.issues.push_back({result.total_lines, std::string(line), std::move(messages)});
    }
    return result;
}

}  // namespace

json::Value ScanResult::to_value() const {
    json::Value counts = json::Value::object();
    for (const auto& [name, count] : features) counts[name] = count;
    json::Value list = json::Value::array();
    for (const auto& issue : issues) {
        json::Value item = json::Value::object();
        item["line"] = issue.line;
        item["content"] = issue.content;
        item["messages"] = issue.messages;
        list.push_back(std::move(item));
    }
    json::Value out = json::Value::object();
    out["format"] = format;
    out["total_lines"] = total_lines;
    out["features"] = std::move(counts);
    out["issues"] = std::move(list);
    return out;
}

void ScanResult::render_text(std::ostream& out) const {
    constexpr std::size_t MOST_LISTED = 10;
    out << "Scan Summary:\n";
    out << "  Total Lines: " << total_lines << '\n';
    if (format != "plaintext") {
        out << "  Features Detected:\n";
        // std::map keeps the names in byte order.
        for (const auto& [name, count] : features) out << "    - " << name << ": " << count << '\n';
    }
    out << '\n';
    if (issues.empty()) {
        out << "✅ No obvious formatting issues found.\n";
    } else {
        out << "⚠️  Potential Issues Found: " << issues.size() << " lines with unparsed tags detected.\n";
        // With 11 or more issues none is listed, only the count; exactly 10 are still shown in
        // full.
        if (issues.size() > MOST_LISTED) {
            out << "    (Output truncated. Use --json to see all " << issues.size() << " issues)\n";
        } else {
            for (const auto& issue : issues) {
                std::string number = std::to_string(issue.line);
                if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
                out << "  Line " << number << ": " << trim_white_space(issue.content) << '\n';
                for (const auto& message : issue.messages) out << "      ⚠️  " << message << '\n';
            }
        }
    }
    out << std::string(50, '-') << '\n';
}

RunOutcome<ScanResult> run(const std::string& file, bool, bool, const std::optional<std::string>& format) {
    // Held until the function returns, so the file is read under the lock. Where no project folder
    // is found the optional is empty and the scan goes on; a failure to lock ends it before
    // reading.
    auto lock = lock_project_of(file);
    if (!lock) return err(lock.error());
    if (format) warn_on_unexpected_extension(file, *format, "Warning");
    auto bytes = project_files::read_file_bytes(file);
    if (!bytes) return err("Error reading file: " + bytes.error());
    const auto decoded = importer::decode_import_bytes(*bytes);
    bytes->clear();
    std::string chosen;
    if (format) {
        // Lowercased so that "PlainText" meets the comparison below; any other name is scanned as
        // annotated text and reported under that name.
        chosen = text::utf8::lowercase(*format);
    } else {
        const bool marked =
            decoded.text.find("《") != std::string::npos || decoded.text.find("［＃") != std::string::npos;
        chosen = decoded.converted || marked ? "aozora" : "plaintext";
    }
    if (chosen == "plaintext") {
        const auto lines = text::newline::split_lines(decoded.text).size();
        return succeeded(std::optional<std::string>("Scanned as Plain Text (no validation)"),
                         ScanResult{"plaintext", lines, {}, {}});
    }
    ScanResult result = scan_annotated(decoded.text, std::move(chosen));
    // Built before the result is moved from in the return below.
    std::string message = result.issues.empty()
                              ? "No obvious formatting issues found."
                              : "Found " + std::to_string(result.issues.size()) + " lines with potential issues.";
    return succeeded(std::optional<std::string>(std::move(message)), std::move(result));
}

}  // namespace cli::scan
