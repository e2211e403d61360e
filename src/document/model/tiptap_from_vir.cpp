// Stored representation -> editor document.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "text/gaiji_character.hpp"

namespace model::tiptap {
namespace {

using namespace vrt_ir;
using Marks = std::vector<json::Value>;

// The JSON reader in front of the save command refuses 128 nested levels.
constexpr std::size_t MAX_EDITOR_DEPTH = 127;
// Blocks stand at level 3 of the editor document and inline nodes at 5, so a
// ruby mark's "base" stands at level 9 and a warichu's "nodes" at 7.
constexpr std::size_t RUBY_BASE_DEPTH = 9;
// Counted from the document object at level 1: its content array is 2, a block 3, that block's
// content 4, an inline node 5, then "attrs" 6 and "nodes" 7. A ruby goes through the node's marks
// array at 6, the mark at 7 and its "attrs" at 8 before "base" at 9.
constexpr std::size_t WARICHU_NODES_DEPTH = 7;

json::Value mark(std::string_view type) {
    json::Value out = json::Value::object();
    out["type"] = std::string(type);
    return out;
}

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
    // Plain text leaves the "marks" key out instead of carrying an empty array.
    if (!marks.empty()) out["marks"] = json::Value(marks);
    return out;
}

void append_shown_text(const VrtIrNode& node, std::string& out);

void append_shown_text(const Nodes& nodes, std::string& out) {
    for (const auto& node : nodes) append_shown_text(node, out);
}

void append_shown_text(const Elements& elements, std::string& out) {
    for (const auto& element : elements) append_shown_text(element.node, out);
}

// Settles what counts as the shown text of a node. The reading direction compares this text with
// the editor's text before it takes kept nodes back, so a change to one kind here also changes
// which annotations survive a save. Kinds that match no branch, such as Image or Rule, add
// nothing.
void append_shown_text(const VrtIrNode& node, std::string& out) {
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, node::Text> || std::is_same_v<T, node::Note> ||
                          std::is_same_v<T, node::Kaeriten>) {
                out += n.text;
            } else if constexpr (std::is_same_v<T, node::Gaiji>) {
                // The character its code names; else its mark and brackets say that the words
                // stand for one character.
                if (auto character = text::gaiji::named_character(n.text)) {
                    out += *character;
                } else {
                    out.append("※［＃").append(n.text).append("］");
                }
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                // The base alone counts as shown; the ruby's own text travels in the mark.
                append_shown_text(n.base, out);
            } else if constexpr (std::is_same_v<T, node::Paragraph> || std::is_same_v<T, node::Warichu>) {
                append_shown_text(n.nodes, out);
            } else if constexpr (std::is_same_v<T, node::Heading>) {
                append_shown_text(n.content, out);
            } else if constexpr (std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box>) {
                append_shown_text(n.elements, out);
            } else if constexpr (std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                                 std::is_same_v<T, node::Table>) {
                append_shown_text(n.content, out);
            } else if constexpr (std::is_same_v<T, node::Block>) {
                append_shown_text(n.children, out);
            } else if constexpr (requires { n.content->kind(); }) {
                // Wrappers such as Bold or Color hold one child behind `content`, hence the test
                // for `->kind()`. The kinds whose `content` is a list were taken by the branches
                // before.
                append_shown_text(*n.content, out);
            }
        },
        node.value());
}

// What the editor's one text gives back by itself.
bool one_text(const Nodes& nodes) { return nodes.size() == 1 && nodes.front().kind() == NodeKind::Text; }

// The stored form of a run of nodes the editor can only show as one text, when the
// editor document stays readable with it at `depth` (the level of the array).
std::optional<json::Value> kept_nodes(const Nodes& nodes, std::size_t depth) {
    // A lone text needs no stored form, since the reader makes the same Text node from the shown
    // words. An empty list is not a lone text: it is kept as an empty array, because without it
    // the reader would put one empty Text in its place.
    if (one_text(nodes)) return std::nullopt;
    json::Value out = json::Value::array();
    for (const auto& node : nodes) out.push_back(node.to_json_value());
    // `depth` is the level of the array itself and json_depth counts that array as 1, hence the
    // minus one. A ruby base of 119 levels reaches 9 - 1 + 119 = 127 and is kept; one of 120
    // reaches 128 and is refused.
    if (depth - 1 + json_depth(out) > MAX_EDITOR_DEPTH) {
        tiptap_adapter_log(logging::LogLevel::Warn, log_codes::LogCode::EditorMarkStripped,
                           "[tiptap_adapter] Nested annotations shown as plain text: too deep for the editor");
        // Without the stored form the reader builds a single Text from the shown words, so the
        // words survive a save but the annotations inside them do not.
        return std::nullopt;
    }
    return out;
}

json::Value atom(std::string_view type, json::Value attrs) {
    json::Value out = json::Value::object();
    out["type"] = std::string(type);
    out["attrs"] = std::move(attrs);
    return out;
}

void inline_into(const VrtIrNode& node, const Marks& marks, std::vector<json::Value>& out);

void inline_nodes_into(const Nodes& nodes, const Marks& marks, std::vector<json::Value>& out) {
    for (const auto& node : nodes) inline_into(node, marks, out);
}

void inline_elements_into(const Elements& elements, const Marks& marks, std::vector<json::Value>& out) {
    for (const auto& element : elements) inline_into(element.node, marks, out);
}

// Adds a wrapper's mark at the end, so marks run from the outermost wrapper to the innermost: Bold
// around Italic around a text gives bold, then italic. The reader rebuilds the wrappers in that
// order. The list is copied because siblings of this node go on using the shorter one.
void wrapped_into(const Child& child, const Marks& marks, json::Value added, std::vector<json::Value>& out) {
    Marks longer = marks;
    longer.push_back(std::move(added));
    inline_into(*child, longer, out);
}

// A colour or family mark; one of the empty text, which shows nothing, says that it
// stands for a wrapper all the same.
json::Value named_mark(std::string_view type, std::string_view key, const std::string& name) {
    json::Value out = mark(type, key, name);
    // The reader refuses an empty name unless this flag is true, so without it the wrapper would
    // be gone after the next save.
    if (name.empty()) out["attrs"]["emptyWrapper"] = true;
    return out;
}

// An image's attributes after its id; the alternative text, which the editor does not
// show, only when there is one.
void image_attrs(const node::Image& image, json::Value& attrs) {
    // Used for inline images and image blocks alike. The reader takes back "assetId" and "alt";
    // width and height are the same for every image written here.
    attrs["assetId"] = image.src;
    attrs["width"] = "auto";
    attrs["height"] = nullptr;
    if (!image.alt.empty()) attrs["alt"] = image.alt;
}

// Visitor that appends the editor's inline nodes for one stored node, given the marks of the
// wrappers around it. It holds references, so it must not outlive the call that made it.
// std::visit needs an overload for each kind, so a new node kind does not compile until it is
// handled here.
struct InlineWriter {
    const Marks& marks;
    std::vector<json::Value>& out;

    void operator()(const node::Text& n) { out.push_back(text_node(n.text, marks)); }
    // Atoms are written with attributes alone; the marks gathered so far go onto text nodes.
    void operator()(const node::Note& n) { out.push_back(atom("note", json::Value::object({{"text", n.text}}))); }
    void operator()(const node::Kaeriten& n) {
        out.push_back(atom("kaeriten", json::Value::object({{"text", n.text}})));
    }
    void operator()(const node::Ruby& n) {
        json::Value ruby = mark("ruby", "ruby", n.text);
        // The mark carries the stored base only when it is more than one text. The reader uses it
        // again while the text under the mark still equals shown_text of that base, and otherwise
        // builds a new base from the edited text.
        if (auto base = kept_nodes(n.base, RUBY_BASE_DEPTH)) ruby["attrs"]["base"] = std::move(*base);
        Marks with_ruby = marks;
        with_ruby.push_back(std::move(ruby));
        out.push_back(text_node(shown_text(n.base), with_ruby));
    }
    void operator()(const node::Bold& n) { wrapped_into(n.content, marks, mark("bold"), out); }
    void operator()(const node::Italic& n) { wrapped_into(n.content, marks, mark("italic"), out); }
    void operator()(const node::Underline& n) { wrapped_into(n.content, marks, mark("underline"), out); }
    void operator()(const node::Color& n) {
        wrapped_into(n.content, marks, named_mark("color", "color", n.color), out);
    }
    void operator()(const node::BackgroundColor& n) {
        wrapped_into(n.content, marks, named_mark("background_color", "color", n.color), out);
    }
    void operator()(const node::Emphasis& n) {
        wrapped_into(n.content, marks, mark("emphasis", "value", n.style), out);
    }
    void operator()(const node::SideLine& n) {
        wrapped_into(n.content, marks, mark("side_line", "style", n.style), out);
    }
    // The editor shows the levels -3 to 3 but 0; the stored level goes beside any other.
    void operator()(const node::FontSize& n) {
        // A stored 5 is written as level 3 with storedLevel 5, a stored 0 as level 0 with
        // storedLevel 0, and a stored -2 as level -2 alone. The reader trusts storedLevel only
        // while it still clamps to the level shown, so a size changed in the editor wins over it.
        // A 0 without storedLevel would be dropped on reading.
        const int level = std::clamp(static_cast<int>(n.level), -3, 3);
        json::Value size = mark("font_size", "level", level);
        if (level != n.level || level == 0) size["attrs"]["storedLevel"] = static_cast<int>(n.level);
        wrapped_into(n.content, marks, std::move(size), out);
    }
    void operator()(const node::FontFamily& n) {
        wrapped_into(n.content, marks, named_mark("font_family", "family", n.family), out);
    }
    // Each element's id travels on its mark, so a save gives the box back the ids it had; the
    // runs of consecutive box marks at one place among the marks come back as one box.
    void operator()(const node::Box& n) {
        // A box with elements A and B gives the runs of A marked with A's id, then those of B
        // marked with B's. The mark is added after the outer ones, which keeps the box's place
        // between the wrappers outside it and those inside.
        for (const auto& element : n.elements) {
            Marks boxed = marks;
            boxed.push_back(mark("box", "id", element.attributes.id.to_string()));
            inline_into(element.node, boxed, out);
        }
    }
    // The editor draws the character the code names; the name alone is saved.
    void operator()(const node::Gaiji& n) {
        json::Value attrs = json::Value::object({{"name", n.text}});
        if (auto character = text::gaiji::named_character(n.text)) attrs["character"] = std::move(*character);
        out.push_back(atom("gaiji", std::move(attrs)));
    }
    void operator()(const node::Warichu& n) {
        json::Value attrs = json::Value::object();
        attrs["text"] = shown_text(n.nodes);
        attrs["brackets"] = "（）";
        // Present only when the nodes are more than one text and fit the depth limit. The reader
        // falls back on "text" when this is absent or when the text was edited.
        if (auto nodes = kept_nodes(n.nodes, WARICHU_NODES_DEPTH)) attrs["nodes"] = std::move(*nodes);
        out.push_back(atom("warichu", std::move(attrs)));
    }
    void operator()(const node::Image& n) {
        json::Value attrs = json::Value::object();
        image_attrs(n, attrs);
        out.push_back(atom("image", std::move(attrs)));
    }
    // Nested sequences and containers contribute their inline content.
    void operator()(const node::Paragraph& n) { inline_nodes_into(n.nodes, marks, out); }
    void operator()(const node::Heading& n) { inline_nodes_into(n.content, marks, out); }
    // Unlike a box, these containers add no mark when met inside inline content: just their
    // children are walked, with the marks unchanged.
    void operator()(const node::Root& n) { inline_elements_into(n.elements, marks, out); }
    void operator()(const node::Indentation& n) { inline_elements_into(n.content, marks, out); }
    void operator()(const node::Alignment& n) { inline_elements_into(n.content, marks, out); }
    void operator()(const node::Block& n) { inline_elements_into(n.children, marks, out); }
    void operator()(const node::Table& n) { inline_elements_into(n.content, marks, out); }
    // No text to keep.
    void operator()(const node::PageBreak&) {}
    // Writing nothing matters to blocks_into, which takes an empty result as the sign that an
    // element has no inline form.
    void operator()(const node::Rule&) {}
    void operator()(const node::Video&) {}
};

void inline_into(const VrtIrNode& node, const Marks& marks, std::vector<json::Value>& out) {
    std::visit(InlineWriter{marks, out}, node.value());
}

json::Value block(std::string_view type, json::Value attrs) {
    json::Value out = json::Value::object();
    out["type"] = std::string(type);
    out["attrs"] = std::move(attrs);
    return out;
}

json::Value id_attrs(const VrtIrElement& element) {
    json::Value attrs = json::Value::object();
    // The reader parses this id back into the element's attributes, which keeps an element's
    // identity across a save.
    attrs["id"] = element.attributes.id.to_string();
    return attrs;
}

json::Value inline_block(std::string_view type, json::Value attrs, std::vector<json::Value> content) {
    json::Value out = block(type, std::move(attrs));
    json::Value items = json::Value::array();
    for (auto& item : content) items.push_back(std::move(item));
    out["content"] = std::move(items);
    return out;
}

// A block's attributes with the containers it stands in, when there are any.
json::Value placed(json::Value attrs, const json::Value& containers) {
    // A block at the top level has no "containers" key. The list runs from the outermost container
    // to the innermost.
    if (!containers.empty()) attrs["containers"] = containers;
    return attrs;
}

// Text for the log only; the number follows the order of the enumerators in NodeKind.
std::string discriminant(NodeKind kind) { return fmt::format("Discriminant({})", static_cast<int>(kind)); }

// The children of a container the editor has no block for, and the descriptor
// its blocks carry; no children for any other kind.
const Elements* container_children(const VrtIrElement& element, json::Value& descriptor) {
    // The result points into `element`, which must outlive its use. `descriptor` is assigned for
    // container kinds alone and left as it was for the others. The kinds listed here have to agree
    // with those the reader accepts as containers, or their blocks would lose the container on a
    // save.
    return std::visit(
        [&](const auto& n) -> const Elements* {
            using T = std::decay_t<decltype(n)>;
            constexpr bool is_container = std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box> ||
                                          std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                                          std::is_same_v<T, node::Block> || std::is_same_v<T, node::Table>;
            if constexpr (is_container) {
                descriptor = json::Value::object();
                descriptor["type"] = std::string(kind_name(element.node.kind()));
                // The reader joins consecutive blocks whose descriptors are equal as a whole. The
                // id keeps two neighbouring containers with the same settings from merging into
                // one.
                descriptor["id"] = element.attributes.id.to_string();
            }
            if constexpr (std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box>) {
                return &n.elements;
            } else if constexpr (std::is_same_v<T, node::Indentation>) {
                descriptor["chars"] = static_cast<std::int64_t>(n.chars);
                return &n.content;
            } else if constexpr (std::is_same_v<T, node::Alignment>) {
                descriptor["align"] = n.align;
                return &n.content;
            } else if constexpr (std::is_same_v<T, node::Block>) {
                // Stored by name; the reader falls back to Body for a name it does not know.
                descriptor["feature"] = std::string(feature_name(n.feature));
                return &n.children;
            } else if constexpr (std::is_same_v<T, node::Table>) {
                return &n.content;
            } else {
                return nullptr;
            }
        },
        element.node.value());
}

void blocks_into(const VrtIrElement& element, const json::Value& containers, std::vector<json::Value>& out);

// A container's children stand in its place, each carrying it among their
// containers; an empty one keeps its place with an empty paragraph.
void children_into(const Elements& children, json::Value inner, std::vector<json::Value>& out) {
    // With no child there would be no block to carry the descriptor, and the container would
    // vanish. The reader sees "emptyContainer" on a block without content and opens the container
    // without storing the paragraph. Once something is typed there, the block is read as an
    // ordinary paragraph inside the container.
    if (children.empty()) {
        json::Value attrs = json::Value::object();
        // No stored element stands behind this paragraph, so it gets a new id on each conversion.
        attrs["id"] = util::new_uuid_v7().to_string();
        attrs["containers"] = std::move(inner);
        attrs["emptyContainer"] = true;
        out.push_back(inline_block("paragraph", std::move(attrs), {}));
        return;
    }
    for (const auto& child : children) blocks_into(child, inner, out);
}

void blocks_into(const VrtIrElement& element, const json::Value& containers, std::vector<json::Value>& out) {
    const auto& node = element.node;
    // Kinds with a block of their own return from the switch. Containers and inline kinds leave
    // through the default and are told apart below.
    switch (node.kind()) {
        case NodeKind::Paragraph: {
            std::vector<json::Value> content;
            // The kind was matched just before, so `as` finds the paragraph and its result is used
            // without a check.
            inline_nodes_into(node.as<node::Paragraph>()->nodes, {}, content);
            out.push_back(inline_block("paragraph", placed(id_attrs(element), containers), std::move(content)));
            return;
        }
        case NodeKind::Heading: {
            const auto& heading = *node.as<node::Heading>();
            std::vector<json::Value> content;
            inline_nodes_into(heading.content, {}, content);
            json::Value attrs = id_attrs(element);
            attrs["level"] = static_cast<std::uint64_t>(heading.level);
            out.push_back(inline_block("heading", placed(std::move(attrs), containers), std::move(content)));
            return;
        }
        case NodeKind::PageBreak: out.push_back(block("page_break", placed(id_attrs(element), containers))); return;
        case NodeKind::Rule: out.push_back(block("rule", placed(id_attrs(element), containers))); return;
        case NodeKind::Image: {
            json::Value attrs = id_attrs(element);
            image_attrs(*node.as<node::Image>(), attrs);
            out.push_back(block("image", placed(std::move(attrs), containers)));
            return;
        }
        case NodeKind::Video: {
            const auto& video = *node.as<node::Video>();
            json::Value attrs = id_attrs(element);
            // The node has one `src` for both cases, while the editor keeps a YouTube source in
            // "src" and anything else in "assetId". The reader chooses between the two by
            // "provider", so the three must be set together. A node with provider "x" is written
            // as "local" with storedProvider "x", and reads back as "x".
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
            // Shown as a local video, a provider of another name is kept as it was written.
            if (video.provider != "youtube" && video.provider != "local") attrs["storedProvider"] = video.provider;
            out.push_back(block("video", placed(std::move(attrs), containers)));
            return;
        }
        default: break;
    }
    json::Value descriptor;
    if (const Elements* children = container_children(element, descriptor)) {
        // Copied, so that the siblings of this element do not inherit its descriptor. Adding at
        // the end keeps the outermost first: an indentation inside a block gives block, then
        // indentation.
        json::Value inner = containers;
        inner.push_back(std::move(descriptor));
        return children_into(*children, std::move(inner), out);
    }
    std::vector<json::Value> content;
    // What is left is an inline kind standing where a block is expected, such as a bare Text or
    // Bold element; it is shown inside a paragraph.
    inline_into(node, {}, content);
    // Reached for example by a Bold around a PageBreak. An empty Text does not end here, as it
    // still yields a text node.
    if (content.empty()) {
        tiptap_adapter_log(
            logging::LogLevel::Warn, log_codes::LogCode::EditorMarkStripped,
            fmt::format("[tiptap_adapter] Unsupported V-IR block dropped on serialize: {}", discriminant(node.kind())));
        return;
    }
    json::Value attrs = id_attrs(element);
    // Tells the reader that the paragraph was put around the element here. It is taken off again
    // while the content still makes exactly one node; after an edit that makes more, the paragraph
    // is stored.
    attrs["inlineElement"] = true;
    out.push_back(inline_block("paragraph", placed(std::move(attrs), containers), std::move(content)));
}

}  // namespace

std::string shown_text(const Nodes& nodes) {
    std::string out;
    append_shown_text(nodes, out);
    return out;
}

// `marks` are those already in force around the node, outermost first; the node's own wrappers are
// added after them.
std::vector<json::Value> vir_inline_to_tiptap(const VrtIrNode& node, std::vector<json::Value> marks) {
    std::vector<json::Value> out;
    inline_into(node, marks, out);
    return out;
}

json::Value vir_to_tiptap(const VrtIrNode& node) {
    std::vector<json::Value> content;
    const json::Value top = json::Value::array();
    // The root itself leaves no descriptor, since the reader builds a new root around the blocks.
    // Any other node is put into an element first, because blocks_into takes ids from an element;
    // a container given this way appears as the descriptor of its children.
    if (const auto* root = node.as<node::Root>()) {
        for (const auto& element : root->elements) blocks_into(element, top, content);
    } else {
        blocks_into(VrtIrElement::create(node), top, content);
    }
    json::Value doc = json::Value::object();
    doc["type"] = "doc";
    // Set before the loop, so an empty root still gives a document with a "content" array.
    doc["content"] = json::Value::array();
    for (auto& block : content) doc["content"].push_back(std::move(block));
    return doc;
}

}  // namespace model::tiptap
