/*
 * Brings a corpus text and the document parsed from it to a common form, so that tests can tell
 * whether any text was lost. The source is decoded and its line ends normalized, the node tree is
 * flattened to a string, and both go through the same reduction, which drops annotations, brackets
 * and white space. The reduced source lines are then searched for in the document text, in order.
 * Separately, a document can be written as JSON with its ids renumbered, so that two parses can be
 * compared although their ids differ.
 */
#include "corpus_support.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "json/value.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace corpus {
namespace {

using namespace model::vrt_ir;

// Ruby marks and brackets stand in the source but not in the tree's text, so both sides lose them.
// The source 吾輩《わがはい》 becomes 吾輩わがはい, the same as a Ruby node's base followed by its reading.
bool removed(UChar32 c) {
    static const std::u32string REMOVED = U"｜|│《》（）()［］[]";
    return u_isUWhiteSpace(c) || REMOVED.find(static_cast<char32_t>(c)) != std::u32string::npos;
}

// Declared ahead because the list overloads call it and it calls them back.
void append_text(const VrtIrNode& node, std::string& out);

void append_text(const Nodes& nodes, std::string& out) {
    for (const auto& node : nodes) append_text(node, out);
}

void append_text(const Elements& elements, std::string& out) {
    for (const auto& element : elements) append_text(element.node, out);
}

// Walks the tree depth first, in reading order. Node kinds not named in the branches add nothing,
// so a new kind that carries text needs a branch here or its text will be reported as lost.
void append_text(const VrtIrNode& node, std::string& out) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, node::Text>) {
                out += v.text;
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                // Base before reading, the order in which the source writes them.
                append_text(v.base, out);
                out += v.text;
            } else if constexpr (std::is_same_v<T, node::Emphasis> || std::is_same_v<T, node::SideLine> ||
                                 std::is_same_v<T, node::FontSize>) {
                append_text(*v.content, out);
            } else if constexpr (std::is_same_v<T, node::Paragraph> || std::is_same_v<T, node::Warichu>) {
                append_text(v.nodes, out);
            } else if constexpr (std::is_same_v<T, node::Heading>) {
                append_text(v.content, out);
            } else if constexpr (std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                                 std::is_same_v<T, node::Table>) {
                append_text(v.content, out);
            } else if constexpr (std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box>) {
                append_text(v.elements, out);
            }
        },
        node.value());
}

// Replaces ids by their order of first appearance: "x", "y", "x" become "1", "2", "1", so
// references to a shared id stay equal. Only an "id" directly inside an "attributes" object is
// changed, and such an object is not searched further.
void number_ids(json::Value& value, std::map<std::string, std::string>& order) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == "attributes" && member.is_object() && member.contains("id")) {
                auto id = member["id"].get<std::string>();
                // emplace leaves an id that is already known with its old number; the new number
                // is used just for a first appearance.
                auto [at, added] = order.emplace(id, std::to_string(order.size() + 1));
                member["id"] = at->second;
            } else {
                number_ids(member, order);
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) number_ids(item, order);
    }
}

}  // namespace

// The order matters: the import test pairs replies with these names by position.
const std::vector<std::string>& files() {
    static const std::vector<std::string> names = {
        "ahen.txt",           "bugyoto_ninsogaku.txt", "chukiichiran_kinyurei.txt",
        "gimin_jinbee.txt",   "haguruma.txt",          "jashumon.txt",
        "kappa.txt",          "kumono_ito.txt",        "rashomon.txt",
        "shujuno_kotoba.txt", "toshishun.txt",         "yabuno_naka.txt",
    };
    return names;
}

std::string read(const std::string& name) {
    std::ifstream in(std::filesystem::path(OSTREL_CORPUS_DIR) / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read corpus file " + name);
    // The extra parentheses keep this from being read as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
}

// Example: 猫［＃改ページ］犬 becomes 猫犬. A ※ directly before a note goes with it, while one standing alone
// is kept.
std::string reduce(std::string_view text) {
    std::string out;
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        auto rest = text.substr(static_cast<std::size_t>(at));
        if (rest.starts_with("※［＃") || rest.starts_with("［＃")) {
            auto close = rest.find("］");
            // A note that is never closed drops the rest of the text, so 猫［＃注 gives 猫.
            if (close == std::string_view::npos) break;
            at += static_cast<std::int32_t>(close + std::string_view("］").size());
            continue;
        }
        auto start = at;
        UChar32 c = 0;
        // Moves at past one character, which is why start was saved: the original bytes are
        // copied, not re-encoded. Malformed bytes give a negative c, which removed() does not
        // match, so they are kept.
        U8_NEXT(text.data(), at, length, c);
        if (!removed(c)) out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

std::string reduced_text(const Elements& elements) {
    std::string out;
    append_text(elements, out);
    return reduce(out);
}

// Returns an empty string when nothing is lost. Lines that reduce to nothing are skipped but still
// counted, so the number reported is the one in the source.
std::string first_lost_line(std::string_view source, const std::string& document_text) {
    std::size_t from = 0;
    std::size_t number = 0;
    for (auto line : text::newline::split_lines(source)) {
        ++number;
        auto reduced = reduce(line);
        if (reduced.empty()) continue;
        auto found = document_text.find(reduced, from);
        if (found == std::string::npos) return "line " + std::to_string(number) + ": " + std::string(line);
        from = found + reduced.size();
    }
    return {};
}

json::Value document_json(const model::vrt_document::VrtIrDocument& document) {
    // An absent text becomes null, which keeps it distinct from an empty string.
    auto optional = [](const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); };
    json::Value out = json::Value::object();
    out["title"] = optional(document.title);
    out["author"] = optional(document.author);
    out["colophon"] = optional(document.colophon);
    out["sections"] = json::Value::array();
    for (const auto& section : document.sections) {
        json::Value entry = json::Value::object();
        entry["title"] = section.title;
        entry["level"] = section.level;
        entry["elements"] = json::Value::array();
        for (const auto& element : section.elements) entry["elements"].push_back(element.to_json_value());
        out["sections"].push_back(std::move(entry));
    }
    // One map serves the whole document, so numbering continues across sections.
    std::map<std::string, std::string> order;
    number_ids(out, order);
    return out;
}

}  // namespace corpus
