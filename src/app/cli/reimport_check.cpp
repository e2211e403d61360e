#include "cli/reimport_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

#include "export/plain.hpp"
#include "json/error.hpp"

namespace cli::convert {
namespace {

using namespace model::vrt_ir;
using model::vrt_document::VrtIrDocument;
using model::vrt_document::VrtIrSection;

// A difference is shown from this many characters before it, and cut after about as many.
constexpr std::size_t CONTEXT_CHARACTERS = 8;
constexpr std::size_t EXCERPT_BYTES = 90;

// Calls `visit` with each node the node holds, in order; false for a leaf (a ruby among them).
template <class Visit>
bool for_each_child(const VrtIrNode& node, const Visit& visit) {
    return std::visit(
        [&visit](const auto& value) {
            auto each = [&visit](const auto& list) {
                for (const auto& item : list) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, VrtIrElement>) {
                        visit(item.node);
                    } else {
                        visit(item);
                    }
                }
                return true;
            };
            if constexpr (requires { value.nodes.size(); }) {
                return each(value.nodes);
            } else if constexpr (requires { value.elements.size(); }) {
                return each(value.elements);
            } else if constexpr (requires { value.content.size(); }) {
                return each(value.content);
            } else if constexpr (requires { value.children.size(); }) {
                return each(value.children);
            } else if constexpr (requires { value.content->kind(); }) {
                visit(*value.content);
                return true;
            } else {
                return false;
            }
        },
        node.value());
}

void append_words(const VrtIrNode& node, std::string& out) {
    // A leaf: its plain text, a ruby with its reading.
    if (!for_each_child(node, [&out](const VrtIrNode& child) { append_words(child, out); })) {
        export_::write_plain_inline(node, out);
    }
}

// The kinds of the nodes in the order they stand, a run of texts as one text: what the words
// do not show, such as an image read back as a note.
void append_kinds(const VrtIrNode& node, std::vector<NodeKind>& out) {
    if (node.kind() != NodeKind::Text || out.empty() || out.back() != NodeKind::Text) out.push_back(node.kind());
    for_each_child(node, [&out](const VrtIrNode& child) { append_kinds(child, out); });
}

std::vector<NodeKind> kinds_of(const VrtIrSection& section) {
    std::vector<NodeKind> out;
    for (const auto& element : section.elements) append_kinds(element.node, out);
    return out;
}

std::string words_of(const VrtIrSection& section) {
    std::string out;
    for (const auto& element : section.elements) append_words(element.node, out);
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
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto was = kinds_of(before[i]);
        const auto is = kinds_of(after[i]);
        const auto [at, _] = std::mismatch(was.begin(), was.end(), is.begin(), is.end());
        const auto node = static_cast<std::size_t>(at - was.begin());
        if (node < was.size() && node < is.size()) {
            return fmt::format("The re-import changed node {} of {} from {} to {}", node + 1, named(i, before[i]),
                               kind_name(was[node]), kind_name(is[node]));
        }
        if (node < was.size()) {
            return fmt::format("The re-import lost node {} of {} ({})", node + 1, named(i, before[i]),
                               kind_name(was[node]));
        }
        if (node < is.size()) {
            return fmt::format("The re-import added node {} to {} ({})", node + 1, named(i, before[i]),
                               kind_name(is[node]));
        }
    }
    return std::nullopt;
}

}  // namespace cli::convert
