/*
 * Turns a character count into a page count, either from a number the UI supplies or from a node
 * loaded through the broker. For a node, the path becomes an id, the broker's answer is parsed
 * into a document tree, and a recursive walk adds up its characters. Both routes end in
 * page_count, so a typed number and a stored document follow the same rounding.
 */
#include "commands/page_calculator.hpp"

#include <algorithm>
#include <limits>

#include "broker/broker.hpp"
#include "commands/project/nodes/node_path.hpp"
#include "json/value.hpp"
#include "model/vrt_ir.hpp"
#include "text/utf8.hpp"

namespace commands::page_calculator {
namespace {

namespace vrt_ir = model::vrt_ir;

// Recurses together with count_node_chars, one call per nesting level; an empty list gives 0.
std::uint64_t count_all(const vrt_ir::Nodes& nodes) {
    std::uint64_t sum = 0;
    for (const auto& node : nodes) sum += count_node_chars(node);
    return sum;
}

// Adds one for a remainder instead of computing (a + b - 1) / b, whose sum could overflow. The
// divisor must not be zero; page_count checks that first.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Saturates, because a plain cast would wrap: a count of 4294967296 would turn into 0.
std::uint32_t clamp_u32(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

Result<json::Value> calculate_pages(ipc::Call& call) {
    return json::Value(page_count(call.u32("charCount"), call.u32("charsPerLine"), call.u32("linesPerPage")));
}

Result<json::Value> calculate_node_pages(ipc::Call& call) {
    // Comes first, so a path that gives no node id is refused before the broker is asked.
    auto node_id = project::nodes::node_id_from_path(call.string("relPath"));
    if (!node_id) return std::unexpected(node_id.error());
    auto content =
        broker::send_and_await(call.service<broker::BrokerState>(), broker::query::LoadNode{{}, std::move(*node_id)});
    if (!content) return std::unexpected(content.error());
    auto document = vrt_ir::VrtIrNode::from_json_value(std::move(*content));
    if (!document) return std::unexpected(document.error());
    const std::uint32_t chars = clamp_u32(count_document_chars(*document));
    return json::Value(page_count(chars, call.u32("charsPerLine"), call.u32("linesPerPage")));
}

}  // namespace

std::uint32_t page_count(std::uint32_t chars, std::uint32_t chars_per_line, std::uint32_t lines_per_page) {
    // Guards both divisions in the line below.
    if (chars_per_line == 0 || lines_per_page == 0) return 0;
    // Lines are rounded up before pages: 401 characters at 20 per line fill 21 lines, and at 20
    // lines per page those need 2 pages. The result never exceeds chars, so the narrowing cast
    // loses nothing.
    return static_cast<std::uint32_t>(ceil_div(ceil_div(chars, chars_per_line), lines_per_page));
}

std::uint64_t count_node_chars(const vrt_ir::VrtIrNode& node) {
    namespace n = vrt_ir::node;
    return std::visit(
        [](const auto& kind) -> std::uint64_t {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, n::Text>) {
                return text::utf8::scalar_count(kind.text);
            } else if constexpr (std::is_same_v<K, n::Ruby>) {
                return count_all(kind.base);
            } else if constexpr (std::is_same_v<K, n::Warichu>) {
                return count_all(kind.nodes);
            } else if constexpr (std::is_same_v<K, n::Gaiji>) {
                return 1;
            } else if constexpr (std::is_same_v<K, n::Bold> || std::is_same_v<K, n::Italic> ||
                                 std::is_same_v<K, n::Underline> || std::is_same_v<K, n::Color> ||
                                 std::is_same_v<K, n::BackgroundColor> || std::is_same_v<K, n::Emphasis> ||
                                 std::is_same_v<K, n::SideLine> || std::is_same_v<K, n::FontSize> ||
                                 std::is_same_v<K, n::FontFamily>) {
                // Styling wrappers add nothing themselves: bold around italic around a
                // three-character text counts 3.
                return count_node_chars(*kind.content);
            } else {
                // A node kind not named above lands here without a compile error, so a new kind
                // that carries text needs its own branch.
                return 0;
            }
        },
        node.value());
}

std::uint64_t count_document_chars(const vrt_ir::VrtIrNode& document) {
    const auto* root = document.as<vrt_ir::node::Root>();
    // A tree whose top node is not a root counts as empty, not as an error.
    if (root == nullptr) return 0;
    std::uint64_t sum = 0;
    for (const auto& element : root->elements)
        if (const auto* paragraph = element.node.as<vrt_ir::node::Paragraph>()) sum += count_all(paragraph->nodes);
    return sum;
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"calculate_node_pages",
         Mode::Async,
         {arg("relPath", String), arg("charsPerLine", U32), arg("linesPerPage", U32),
          service<broker::BrokerState>("brokerState")},
         calculate_node_pages},
        {"calculate_pages",
         Mode::Sync,
         {arg("charCount", U32), arg("charsPerLine", U32), arg("linesPerPage", U32)},
         calculate_pages},
    };
}

}  // namespace commands::page_calculator
