// Editor document -> stored representation.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "importer/core/tiptap.hpp"
#include "importer/core/uuid_text.hpp"

namespace importer::core::tiptap {
namespace {

using namespace vrt_ir;

// The "type" text of an editor entry; empty when it is not an object or has
// no string "type".
std::string type_of(const json::Value& entry) {
    if (!entry.is_object()) return {};
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string()) return {};
    return type->get<std::string>();
}

// The pointer refers into `entry`, so it is valid only while that value lives unchanged. Null
// means there is no "attrs" member; one of another type is still returned and left for `member` to
// check.
const json::Value* attrs_of(const json::Value& entry) {
    if (!entry.is_object()) return nullptr;
    auto attrs = entry.find("attrs");
    return attrs == entry.end() ? nullptr : &*attrs;
}

// Accepts a null object so that lookups can be chained: `string_member(attrs_of(mark), "ruby")`
// needs no check in between, and missing attrs simply read as a missing member.
const json::Value* member(const json::Value* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    auto found = object->find(std::string(key));
    return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const json::Value* object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A JSON integer (not a float) as a signed value bounded to [low, high].
std::optional<std::int64_t> bounded_integer(const json::Value* value, std::int64_t low, std::int64_t high) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        // Compared as unsigned before the cast, because a value above the signed range would turn
        // negative and end up at `low`. With the range -3 to 3, 256 gives 3.
        auto v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(high) ? high : std::max(static_cast<std::int64_t>(v), low);
    }
    if (value->is_number_integer()) return std::clamp(value->get<std::int64_t>(), low, high);
    return std::nullopt;
}

const json::Value* array_member(const json::Value& entry, std::string_view key) {
    const auto* value = member(&entry, key);
    return value && value->is_array() ? value : nullptr;
}

void warn(std::string message) {
    tiptap_adapter_log(logging::LogLevel::Warn, log_codes::LogCode::EditorMarkStripped, std::move(message));
}

void sanity_error(std::string message) {
    tiptap_adapter_log(logging::LogLevel::Error, log_codes::LogCode::EditorSanityCheckFailed, std::move(message));
}

// Wraps `built` in the node for one mark. A mark of unknown type, or one without the color, family
// or level it needs, hands `built` back as it was, so only the styling is lost and the text is
// kept.
VrtIrNode apply_mark(VrtIrNode built, const json::Value& mark) {
    const std::string type = type_of(mark);
    const json::Value* attrs = attrs_of(mark);
    // Already applied by `text_to_vir` ahead of the other marks, so it is passed over here without
    // a warning.
    if (type == "ruby") return built;
    if (type == "bold") return node::Bold{Child(std::move(built))};
    if (type == "italic") return node::Italic{Child(std::move(built))};
    if (type == "underline") return node::Underline{Child(std::move(built))};
    if (type == "color" || type == "background_color") {
        auto color = string_member(attrs, "color");
        if (!color || color->empty()) return built;
        if (type == "color") return node::Color{std::move(*color), Child(std::move(built))};
        return node::BackgroundColor{std::move(*color), Child(std::move(built))};
    }
    if (type == "emphasis") {
        auto style = string_member(attrs, "value");
        return node::Emphasis{style ? std::move(*style) : "・", Child(std::move(built))};
    }
    if (type == "side_line") return node::SideLine{"line", Child(std::move(built))};
    if (type == "font_size") {
        // Bounded on the full value: 256 is large, not 0.
        auto level = bounded_integer(member(attrs, "level"), -3, 3);
        // A level of 0 gives no wrapper, the same as a missing or non-integer one; 5 is bounded to
        // 3 and -9 to -3.
        if (!level || *level == 0) return built;
        return node::FontSize{static_cast<std::int8_t>(*level), Child(std::move(built))};
    }
    if (type == "font_family") {
        auto family = string_member(attrs, "family");
        if (!family || family->empty()) return built;
        return node::FontFamily{std::move(*family), Child(std::move(built))};
    }
    // A box holds elements rather than a bare node, so the content needs an element of its own
    // with a fresh id.
    if (type == "box") return node::Box{{VrtIrElement::create(std::move(built))}};
    warn(fmt::format("[tiptap_adapter] Unsupported Tiptap mark dropped: type={}", type));
    return built;
}

VrtIrNode text_to_vir(const json::Value& entry) {
    VrtIrNode built = node::Text{string_member(&entry, "text").value_or("")};
    static const json::Value no_marks = json::Value::array();
    const json::Value* marks = array_member(entry, "marks");
    if (!marks) marks = &no_marks;
    for (const auto& mark : *marks) {
        // Ruby is looked for first, so that it sits directly around the text wherever it stands in
        // the list. Marks [bold, ruby, italic] give Italic(Bold(Ruby(Text))). Only the first ruby
        // mark counts; `apply_mark` passes over the rest.
        if (type_of(mark) != "ruby") continue;
        Nodes base;
        base.push_back(std::move(built));
        built = node::Ruby{std::move(base), string_member(attrs_of(mark), "ruby").value_or("")};
        break;
    }
    // The first mark becomes the innermost wrapper.
    for (const auto& mark : *marks) built = apply_mark(std::move(built), mark);
    return built;
}

// An empty optional means the entry is dropped with a warning; the entries around it are still
// converted.
std::optional<VrtIrNode> inline_to_vir(const json::Value& entry) {
    const std::string type = type_of(entry);
    const json::Value* attrs = attrs_of(entry);
    if (type == "text") return text_to_vir(entry);
    if (type == "warichu") {
        Nodes nodes;
        nodes.push_back(node::Text{string_member(attrs, "text").value_or("")});
        return node::Warichu{std::move(nodes)};
    }
    if (type == "gaiji") return node::Gaiji{string_member(attrs, "name").value_or("")};
    if (type == "image") return node::Image{string_member(attrs, "assetId").value_or(""), ""};
    warn(fmt::format("[tiptap_adapter] Unsupported Tiptap node dropped: type={} context=inline", type));
    return std::nullopt;
}

// Entries keep their order. A block with no content array gives an empty list, so an empty
// paragraph is still stored as a paragraph.
Nodes inline_content(const json::Value& block) {
    Nodes out;
    const json::Value* content = array_member(block, "content");
    if (!content) return out;
    for (const auto& entry : *content) {
        if (auto node = inline_to_vir(entry)) out.push_back(std::move(*node));
    }
    return out;
}

std::optional<VrtIrNode> video_to_vir(const json::Value* attrs) {
    if (!attrs) {
        warn("[tiptap_adapter] video missing attrs");
        return std::nullopt;
    }
    // A missing provider compares unequal to the text and so takes the local branch, as does any
    // provider other than youtube.
    if (string_member(attrs, "provider") == "youtube") {
        auto src = string_member(attrs, "src");
        if (!src || src->empty()) {
            sanity_error("[tiptap_adapter] video(youtube) missing src");
            return std::nullopt;
        }
        return node::Video{std::move(*src), "youtube"};
    }
    auto asset = string_member(attrs, "assetId");
    if (!asset || asset->empty()) {
        sanity_error("[tiptap_adapter] video(local) missing assetId");
        return std::nullopt;
    }
    return node::Video{std::move(*asset), "local"};
}

std::optional<VrtIrNode> block_to_vir(const std::string& type, const json::Value& block, const json::Value* attrs) {
    if (type == "paragraph" || type == "cjkParagraph") return node::Paragraph{inline_content(block)};
    if (type == "heading") {
        // A non-negative integer, bounded on its full value; anything else is 1.
        std::uint8_t level = 1;
        const json::Value* value = member(attrs, "level");
        // The sign is tested before bounding, since bounding alone would turn -2 into 0 instead of
        // the default 1. So 300 gives 255, 0 stays 0, and 2.0, being a float, gives 1.
        if (value && value->is_number_integer() && (value->is_number_unsigned() || value->get<std::int64_t>() >= 0)) {
            level = static_cast<std::uint8_t>(*bounded_integer(value, 0, 255));
        }
        return node::Heading{level, inline_content(block)};
    }
    if (type == "page_break") return node::PageBreak{};
    if (type == "rule") return node::Rule{};
    if (type == "image") return node::Image{string_member(attrs, "assetId").value_or(""), ""};
    if (type == "video") return video_to_vir(attrs);
    warn(fmt::format("[tiptap_adapter] Unsupported Tiptap block dropped: type={} context=block", type));
    return std::nullopt;
}

// Counts nested arrays and objects only; scalars add no level. The recursion carries the current
// level down and keeps the largest one in `deepest`.
void depth_walk(const json::Value& value, std::size_t level, std::size_t& deepest) {
    if (!value.is_structured()) return;
    deepest = std::max(deepest, level);
    for (const auto& item : value) depth_walk(item, level + 1, deepest);
}

}  // namespace

// Starts at level 1, so a lone scalar gives 0, an empty array 1 and {"a":[1]} 2.
std::size_t json_depth(const json::Value& value) {
    std::size_t deepest = 0;
    depth_walk(value, 1, deepest);
    return deepest;
}

VrtIrElement element_with_tiptap_id(VrtIrNode node, const json::Value* attrs) {
    VrtIrAttributes attributes = VrtIrAttributes::fresh();
    // Keeps the editor's id where it parses, so a block stays the same element across conversions;
    // a missing or malformed id leaves the fresh one in place.
    if (auto id = string_member(attrs, "id")) {
        if (auto parsed = parse_uuid_text(*id)) attributes.id = *parsed;
    }
    return VrtIrElement{std::move(attributes), std::move(node)};
}

// Only a wrong top-level type or an invalid stored root is an error; inside a doc, unsupported
// blocks, entries and marks are logged and dropped. Null content gives an empty root.
Result<VrtIrNode> tiptap_to_vir(const json::Value& content) {
    if (content.is_null()) return VrtIrNode(node::Root{});
    const std::string type = type_of(content);
    if (type == "root") {
        auto root = VrtIrNode::from_json_value(content);
        if (!root) return std::unexpected(fmt::format("Failed to parse V-IR root: {}", root.error()));
        return root;
    }
    if (type != "doc") {
        return std::unexpected(fmt::format("Expected Tiptap doc (or V-IR root), got type={}", type));
    }
    node::Root root;
    if (const json::Value* blocks = array_member(content, "content")) {
        for (const auto& block : *blocks) {
            const json::Value* attrs = attrs_of(block);
            if (auto node = block_to_vir(type_of(block), block, attrs)) {
                root.elements.push_back(element_with_tiptap_id(std::move(*node), attrs));
            }
        }
    }
    return VrtIrNode(std::move(root));
}

// The result is written out from the typed tree, not copied from the input, so members the reader
// does not know disappear and elements stored without attributes gain fresh ids.
Result<json::Value> normalize_content_to_vir_value(const json::Value& content) {
    Result<VrtIrNode> node = std::unexpected(std::string());
    if (type_of(content) == "root") {
        node = VrtIrNode::from_json_value(content);
        if (!node) {
            return std::unexpected(fmt::format("V-IR schema validation failed: {}", node.error()));
        }
    } else {
        node = tiptap_to_vir(content);
        if (!node) return std::unexpected(node.error());
    }
    json::Value out = node->to_json_value();
    // Refused here rather than stored as a node file that can no longer be read.
    if (auto depth = json_depth(out); depth > kMaxContentDepth) {
        return std::unexpected(fmt::format(
            "Content is nested too deeply to be stored: {} levels, at most {} are allowed", depth, kMaxContentDepth));
    }
    return out;
}

}  // namespace importer::core::tiptap
