#include "cli/reimport_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "export/plain.hpp"
#include "json/error.hpp"

namespace cli::convert {
namespace {

using namespace importer::core::vrt_ir;
using importer::core::vrt_document::VrtIrDocument;
using importer::core::vrt_document::VrtIrSection;

// A difference is shown from this many characters before it, and cut after about as many.
constexpr std::size_t CONTEXT_CHARACTERS = 8;
constexpr std::size_t EXCERPT_BYTES = 90;

void append_words(const VrtIrNode& node, std::string& out);

template <class List>
void append_words_of(const List& list, std::string& out) {
    for (const auto& item : list) {
        if constexpr (std::is_same_v<typename List::value_type, VrtIrElement>) {
            append_words(item.node, out);
        } else {
            append_words(item, out);
        }
    }
}

void append_words(const VrtIrNode& node, std::string& out) {
    std::visit(
        [&node, &out](const auto& value) {
            if constexpr (requires { value.nodes.size(); }) {
                append_words_of(value.nodes, out);
            } else if constexpr (requires { value.elements.size(); }) {
                append_words_of(value.elements, out);
            } else if constexpr (requires { value.content.size(); }) {
                append_words_of(value.content, out);
            } else if constexpr (requires { value.children.size(); }) {
                append_words_of(value.children, out);
            } else if constexpr (requires { value.content->kind(); }) {
                append_words(*value.content, out);
            } else {
                // A leaf: its plain text, a ruby with its reading.
                export_::write_plain_inline(node, out);
            }
        },
        node.value());
}

std::string words_of(const VrtIrSection& section) {
    std::string out;
    append_words_of(section.elements, out);
    return out;
}

std::string named(std::size_t index, const VrtIrSection& section) {
    return fmt::format("section {} \"{}\" (level {})", index + 1, section.title, section.level);
}

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the two texts part, moved back to a character's start and then by a few characters.
std::size_t excerpt_start(std::string_view a, std::string_view b) {
    std::size_t at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    // The shared part is whole characters of both, up to a lead byte they share at most.
    while (at > 0 && at < a.size() && continues_character(a[at])) --at;
    for (std::size_t back = 0; back < CONTEXT_CHARACTERS && at > 0; ++back) {
        do --at;
        while (at > 0 && continues_character(a[at]));
    }
    return at;
}

}  // namespace

std::optional<std::string> first_reimport_difference(const VrtIrDocument& exported_from,
                                                     const VrtIrDocument& reimported) {
    const auto& before = exported_from.sections;
    const auto& after = reimported.sections;
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        if (i >= after.size()) return fmt::format("The re-import lost {}", named(i, before[i]));
        if (i >= before.size()) return fmt::format("The re-import added {}", named(i, after[i]));
        if (before[i].title != after[i].title || before[i].level != after[i].level) {
            return fmt::format("The re-import gave {} as \"{}\" (level {})", named(i, before[i]), after[i].title,
                               after[i].level);
        }
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string was = words_of(before[i]);
        const std::string is = words_of(after[i]);
        if (was == is) continue;
        const std::size_t from = excerpt_start(was, is);
        return fmt::format("The re-import changed the words of {}: \"{}\" came back as \"{}\"", named(i, before[i]),
                           json::cut_for_message(std::string_view(was).substr(from), EXCERPT_BYTES),
                           json::cut_for_message(std::string_view(is).substr(from), EXCERPT_BYTES));
    }
    return std::nullopt;
}

}  // namespace cli::convert
