// Stored representation -> editor document.
#include <algorithm>

#include <fmt/format.h>

#include "importer/core/tiptap.hpp"

namespace importer::core::tiptap {
namespace {

using namespace vrt_ir;
using Marks = std::vector<json::Value>;

// Builds a mark that carries no attributes, such as bold or italic.
json::Value mark(std::string_view type) {
    json::Value out = json::Value::object();
    out["type"] = std::string(type);
    return out;
}

// Builds a mark with exactly one attribute: color with "#f00" gives type "color" and attrs
// {"color": "#f00"}.
json::Value mark(std::string_view type, std::string_view key, json::Value value) {
    json::Value out = mark(type);
    json::Value attrs = json::Value::object();
    attrs[std::string(key)] = std::move(value);
    out["attrs"] = std::move(attrs);
    return out;
}

json::Value text_node(std::string text, const Marks& marks) {
    json::Value out = json::Value::object();
    out["type"] = "text";
    out["text"] = std::move(text);
    // The "marks" key is left out altogether for unmarked text, rather than written as an empty
    // array.
    if (!marks.empty()) out["marks"] = json::Value(marks);
    return out;
}

// Declared ahead because the two list overloads below and the node overload call one another.
void append_plain_text(const VrtIrNode& node, std::string& out);

void append_plain_text(const Nodes& nodes, std::string& out) {
    for (const auto& node : nodes) append_plain_text(node, out);
}

void append_plain_text(const Elements& elements, std::string& out) {
    for (const auto& element : elements) append_plain_text(element.node, out);
}

// Every character of text a subtree holds, in order; a nested ruby's reading
// is an annotation of its base and stays out.
void append_plain_text(const VrtIrNode& node, std::string& out) {
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, node::Text> || std::is_same_v<T, node::Note> ||
                          std::is_same_v<T, node::Gaiji> || std::is_same_v<T, node::Kaeriten>) {
                out += n.text;
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                // Only the base is followed; n.text, the reading, is skipped here.
                append_plain_text(n.base, out);
            } else if constexpr (std::is_same_v<T, node::Paragraph> || std::is_same_v<T, node::Warichu>) {
                append_plain_text(n.nodes, out);
            } else if constexpr (std::is_same_v<T, node::Heading>) {
                append_plain_text(n.content, out);
            } else if constexpr (std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box>) {
                append_plain_text(n.elements, out);
            } else if constexpr (std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                                 std::is_same_v<T, node::Table>) {
                append_plain_text(n.content, out);
            } else if constexpr (std::is_same_v<T, node::Block>) {
                append_plain_text(n.children, out);
            } else if constexpr (requires { n.content->kind(); }) {
                // Catches the wrappers that hold a single child behind `content`, such as bold or
                // color. A type that fits no branch adds nothing and raises no compile error, so a
                // new node type that keeps its text in another field needs its own branch.
                append_plain_text(*n.content, out);
            }
        },
        node.value());
}

// Declared ahead because nested nodes lead back here through the list helpers and the writer.
void inline_into(const VrtIrNode& node, const Marks& marks, std::vector<json::Value>& out);

void inline_nodes_into(const Nodes& nodes, const Marks& marks, std::vector<json::Value>& out) {
    for (const auto& node : nodes) inline_into(node, marks, out);
}

void inline_elements_into(const Elements& elements, const Marks& marks, std::vector<json::Value>& out) {
    for (const auto& element : elements) inline_into(element.node, marks, out);
}

// Works on a copy of the marks, so that siblings of the wrapper do not inherit the added one. It
// goes at the end, which keeps the outermost first: italic text inside bold ends up with bold,
// then italic.
void wrapped_into(const Child& child, const Marks& marks, json::Value added, std::vector<json::Value>& out) {
    Marks longer = marks;
    longer.push_back(std::move(added));
    inline_into(*child, longer, out);
}

// Visitor that appends the inline form of one node to `out`. Wrappers recurse with a longer mark
// list, leaves push a node, and `marks` itself is never changed. std::visit needs an overload for
// every node type, so a new type must be handled here before the code compiles.
struct InlineWriter {
    const Marks& marks;
    std::vector<json::Value>& out;

    void operator()(const node::Text& n) { out.push_back(text_node(n.text, marks)); }
    // Annotations the editor has no node for still show their text, so a save
    // does not delete it.
    void operator()(const node::Note& n) { out.push_back(text_node(n.text, marks)); }
    void operator()(const node::Kaeriten& n) { out.push_back(text_node(n.text, marks)); }
    // The base may hold several nodes, but the reading belongs to all of it at once, so the base
    // is flattened to one text node carrying one ruby mark. That mark comes last, inside the
    // enclosing ones.
    void operator()(const node::Ruby& n) {
        std::string base;
        append_plain_text(n.base, base);
        Marks with_ruby = marks;
        with_ruby.push_back(mark("ruby", "ruby", n.text));
        out.push_back(text_node(std::move(base), with_ruby));
    }
    void operator()(const node::Bold& n) { wrapped_into(n.content, marks, mark("bold"), out); }
    void operator()(const node::Italic& n) { wrapped_into(n.content, marks, mark("italic"), out); }
    void operator()(const node::Underline& n) { wrapped_into(n.content, marks, mark("underline"), out); }
    void operator()(const node::Color& n) {
        // An empty color means no color: the content is still written, under the enclosing marks
        // alone. Background color and font family follow the same rule.
        if (n.color.empty()) return inline_into(*n.content, marks, out);
        wrapped_into(n.content, marks, mark("color", "color", n.color), out);
    }
    void operator()(const node::BackgroundColor& n) {
        if (n.color.empty()) return inline_into(*n.content, marks, out);
        wrapped_into(n.content, marks, mark("background_color", "color", n.color), out);
    }
    void operator()(const node::Emphasis& n) {
        wrapped_into(n.content, marks, mark("emphasis", "value", n.style), out);
    }
    void operator()(const node::SideLine& n) { wrapped_into(n.content, marks, mark("side_line"), out); }
    void operator()(const node::FontSize& n) {
        // Level 0 is the normal size and needs no mark.
        if (n.level == 0) return inline_into(*n.content, marks, out);
        // Levels are limited to -3 through 3, so a stored 5 is sent as 3.
        int level = std::clamp(static_cast<int>(n.level), -3, 3);
        wrapped_into(n.content, marks, mark("font_size", "level", level), out);
    }
    void operator()(const node::FontFamily& n) {
        if (n.family.empty()) return inline_into(*n.content, marks, out);
        wrapped_into(n.content, marks, mark("font_family", "family", n.family), out);
    }
    // A box holds a list of elements instead of one child, so it extends the marks itself rather
    // than through wrapped_into.
    void operator()(const node::Box& n) {
        Marks boxed = marks;
        boxed.push_back(mark("box"));
        inline_elements_into(n.elements, boxed, out);
    }
    // Gaiji, warichu and image become nodes of their own instead of text nodes, and the enclosing
    // marks are not put on them.
    void operator()(const node::Gaiji& n) {
        json::Value node = json::Value::object();
        node["type"] = "gaiji";
        node["attrs"] = json::Value::object({{"name", n.text}});
        out.push_back(std::move(node));
    }
    void operator()(const node::Warichu& n) {
        std::string text;
        // The editor node keeps its text in an attribute, so nested nodes are reduced to plain
        // characters, without ruby readings. The brackets are a fixed value, not read from the
        // stored node.
        append_plain_text(n.nodes, text);
        json::Value node = json::Value::object();
        node["type"] = "warichu";
        json::Value attrs = json::Value::object();
        attrs["text"] = std::move(text);
        attrs["brackets"] = "（）";
        node["attrs"] = std::move(attrs);
        out.push_back(std::move(node));
    }
    void operator()(const node::Image& n) {
        json::Value node = json::Value::object();
        node["type"] = "image";
        json::Value attrs = json::Value::object();
        // The stored source is handed over as the asset id; width and height are fixed defaults,
        // since nothing about size is read from the node.
        attrs["assetId"] = n.src;
        attrs["width"] = "auto";
        attrs["height"] = nullptr;
        node["attrs"] = std::move(attrs);
        out.push_back(std::move(node));
    }
    // Nested sequences and containers contribute their inline content.
    void operator()(const node::Paragraph& n) { inline_nodes_into(n.nodes, marks, out); }
    void operator()(const node::Heading& n) { inline_nodes_into(n.content, marks, out); }
    void operator()(const node::Root& n) { inline_elements_into(n.elements, marks, out); }
    void operator()(const node::Indentation& n) { inline_elements_into(n.content, marks, out); }
    void operator()(const node::Alignment& n) { inline_elements_into(n.content, marks, out); }
    void operator()(const node::Block& n) { inline_elements_into(n.children, marks, out); }
    void operator()(const node::Table& n) { inline_elements_into(n.content, marks, out); }
    // No text to keep.
    void operator()(const node::PageBreak&) {}
    // Rules, page breaks and videos yield nothing in an inline position; blocks_into writes them
    // when they stand as elements of their own.
    void operator()(const node::Rule&) {}
    void operator()(const node::Video&) {}
};

void inline_into(const VrtIrNode& node, const Marks& marks, std::vector<json::Value>& out) {
    // The writer only borrows both references, which is enough because it lives no longer than
    // this call.
    std::visit(InlineWriter{marks, out}, node.value());
}

// Makes a block without a "content" key, which suits rules, images and the other blocks that hold
// no text.
json::Value block(std::string_view type, json::Value attrs) {
    json::Value out = json::Value::object();
    out["type"] = std::string(type);
    out["attrs"] = std::move(attrs);
    return out;
}

// Starts the attributes of a block with its element's id, so that element_with_tiptap_id can keep
// the same id when the document is read back.
json::Value id_attrs(const VrtIrElement& element) {
    json::Value attrs = json::Value::object();
    attrs["id"] = element.attributes.id.to_string();
    return attrs;
}

json::Value inline_block(std::string_view type, json::Value attrs, std::vector<json::Value> content) {
    json::Value out = block(type, std::move(attrs));
    // Created as an array up front, so a block with no inline nodes gets [] and not null.
    json::Value items = json::Value::array();
    for (auto& item : content) items.push_back(std::move(item));
    out["content"] = std::move(items);
    return out;
}

// Gives the numeric value of the kind, not its name, so a log line has to be read against the
// NodeKind enum.
std::string discriminant(NodeKind kind) { return fmt::format("Discriminant({})", static_cast<int>(kind)); }

// Declared ahead because containers and blocks call each other for as long as containers nest.
void blocks_into(const VrtIrElement& element, std::vector<json::Value>& out);

// Replaces a container by the blocks of its children, in order. The container's own id is lost
// while each child keeps its own. Every level logs one warning: an indentation around a block of
// two paragraphs gives two warnings and two paragraphs. An empty container gives no block.
void children_into(const VrtIrElement& container, const Elements& children, std::vector<json::Value>& out) {
    tiptap_adapter_log(logging::LogLevel::Warn, log_codes::LogCode::EditorMarkStripped,
                       fmt::format("[tiptap_adapter] Unsupported V-IR block unwrapped on serialize: {}",
                                   discriminant(container.node.kind())));
    for (const auto& child : children) blocks_into(child, out);
}

// Writes one element as zero or more blocks. Kinds with an editor block are mapped directly,
// containers are unwrapped, and whatever is left is tried as inline content.
void blocks_into(const VrtIrElement& element, std::vector<json::Value>& out) {
    const auto& node = element.node;
    switch (node.kind()) {
        case NodeKind::Paragraph: {
            std::vector<json::Value> content;
            // Text in a block starts with no marks. A paragraph without nodes still becomes a
            // block, so blank lines survive.
            inline_nodes_into(node.as<node::Paragraph>()->nodes, {}, content);
            out.push_back(inline_block("paragraph", id_attrs(element), std::move(content)));
            return;
        }
        case NodeKind::Heading: {
            const auto& heading = *node.as<node::Heading>();
            std::vector<json::Value> content;
            inline_nodes_into(heading.content, {}, content);
            json::Value attrs = id_attrs(element);
            attrs["level"] = static_cast<std::uint64_t>(heading.level);
            out.push_back(inline_block("heading", std::move(attrs), std::move(content)));
            return;
        }
        case NodeKind::PageBreak: out.push_back(block("page_break", id_attrs(element))); return;
        case NodeKind::Rule: out.push_back(block("rule", id_attrs(element))); return;
        case NodeKind::Image: {
            json::Value attrs = id_attrs(element);
            attrs["assetId"] = node.as<node::Image>()->src;
            attrs["width"] = "auto";
            attrs["height"] = nullptr;
            out.push_back(block("image", std::move(attrs)));
            return;
        }
        case NodeKind::Video: {
            const auto& video = *node.as<node::Video>();
            json::Value attrs = id_attrs(element);
            // Exactly one of "assetId" and "src" is set: a youtube video goes by its source, and
            // any other provider is written as "local" with the source as asset id.
            if (video.provider == "youtube") {
                attrs["assetId"] = nullptr;
                attrs["src"] = video.src;
                attrs["provider"] = "youtube";
            } else {
                attrs["assetId"] = video.src;
                attrs["src"] = nullptr;
                attrs["provider"] = "local";
            }
            attrs["width"] = "100%";
            attrs["height"] = nullptr;
            out.push_back(block("video", std::move(attrs)));
            return;
        }
        // These five kinds have no editor block. A root arrives here only as an element inside
        // something else, or through vir_block_to_tiptap; vir_to_tiptap opens a top-level root
        // itself, without the warning.
        case NodeKind::Root: return children_into(element, node.as<node::Root>()->elements, out);
        case NodeKind::Indentation: return children_into(element, node.as<node::Indentation>()->content, out);
        case NodeKind::Alignment: return children_into(element, node.as<node::Alignment>()->content, out);
        case NodeKind::Block: return children_into(element, node.as<node::Block>()->children, out);
        case NodeKind::Table: return children_into(element, node.as<node::Table>()->content, out);
        // Inline kinds standing directly as an element, such as text, bold or a box, are wrapped
        // in a paragraph under the element's id. A box with several elements thus becomes a single
        // paragraph.
        default: {
            std::vector<json::Value> content;
            inline_into(node, {}, content);
            // Nothing was written, for instance for a box that holds only rules. An empty text
            // node does not count as nothing, since it still pushes a node.
            if (content.empty()) {
                tiptap_adapter_log(logging::LogLevel::Warn, log_codes::LogCode::EditorMarkStripped,
                                   fmt::format("[tiptap_adapter] Unsupported V-IR block dropped on serialize: {}",
                                               discriminant(node.kind())));
                return;
            }
            out.push_back(inline_block("paragraph", id_attrs(element), std::move(content)));
        }
    }
}

}  // namespace

std::vector<json::Value> vir_inline_to_tiptap(const VrtIrNode& node, std::vector<json::Value> marks) {
    std::vector<json::Value> out;
    // The given marks are the starting list, to which wrappers inside the node add theirs.
    inline_into(node, marks, out);
    return out;
}

std::vector<json::Value> vir_block_to_tiptap(const VrtIrElement& element) {
    std::vector<json::Value> out;
    blocks_into(element, out);
    return out;
}

json::Value vir_to_tiptap(const VrtIrNode& node) {
    std::vector<json::Value> content;
    if (const auto* root = node.as<node::Root>()) {
        for (const auto& element : root->elements) blocks_into(element, content);
    } else {
        // A lone node has no element around it and so no id; wrapping it supplies one and lets it
        // take the same path as a root's elements.
        blocks_into(VrtIrElement::create(node), content);
    }
    json::Value doc = json::Value::object();
    doc["type"] = "doc";
    // Set before the loop so that a document without blocks still has an empty "content" array.
    doc["content"] = json::Value::array();
    for (auto& block : content) doc["content"].push_back(std::move(block));
    return doc;
}

}  // namespace importer::core::tiptap
