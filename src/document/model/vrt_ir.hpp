// The document representation every manuscript node is stored in: a tree of
// typed nodes (VrtIrNode) whose block-level entries (VrtIrElement) carry an id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/value_fwd.hpp"
#include "model/feature.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace json {
class PrettyWriter;
}

namespace model::vrt_ir {

// The 27 kinds; the value is the kind's fixed index.
enum class NodeKind : std::uint8_t {
    Root,
    Paragraph,
    Text,
    Ruby,
    Bold,
    Italic,
    Underline,
    Color,
    BackgroundColor,
    Note,
    Heading,
    Indentation,
    Gaiji,
    Kaeriten,
    Alignment,
    Warichu,
    PageBreak,
    Rule,
    Image,
    Video,
    Block,
    Emphasis,
    SideLine,
    FontSize,
    FontFamily,
    Table,
    Box,
};

inline constexpr std::size_t NODE_KIND_COUNT = 27;

// The JSON name ("background_color").
std::string_view kind_name(NodeKind kind);
// Exact, case-sensitive match against the 27 names.
std::optional<NodeKind> kind_from_name(std::string_view name);

// An owned child held behind a pointer; copies are deep.
template <class T>
class Owned {
public:
    Owned() : ptr_(std::make_unique<T>()) {}
    explicit Owned(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Owned(const Owned& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Owned(Owned&&) noexcept = default;
    Owned& operator=(const Owned& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
        return *this;
    }
    Owned& operator=(Owned&&) noexcept = default;
    ~Owned() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    friend bool operator==(const Owned& a, const Owned& b) { return *a.ptr_ == *b.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

class VrtIrNode;
struct VrtIrElement;

using Nodes = std::vector<VrtIrNode>;
using Elements = std::vector<VrtIrElement>;
using Child = Owned<VrtIrNode>;

// One struct per kind, in index order; fields as stored.
namespace node {
struct Root {
    Elements elements;
    bool operator==(const Root&) const = default;
};
struct Paragraph {
    Nodes nodes;
    bool operator==(const Paragraph&) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Ruby {
    Nodes base;
    std::string text;
    bool operator==(const Ruby&) const = default;
};
struct Bold {
    Child content;
    bool operator==(const Bold&) const = default;
};
struct Italic {
    Child content;
    bool operator==(const Italic&) const = default;
};
struct Underline {
    Child content;
    bool operator==(const Underline&) const = default;
};
struct Color {
    std::string color;
    Child content;
    bool operator==(const Color&) const = default;
};
struct BackgroundColor {
    std::string color;
    Child content;
    bool operator==(const BackgroundColor&) const = default;
};
struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
};
struct Heading {
    std::uint8_t level = 0;
    Nodes content;
    bool operator==(const Heading&) const = default;
};
struct Indentation {
    std::int32_t chars = 0;
    Elements content;
    bool operator==(const Indentation&) const = default;
};
struct Gaiji {
    std::string text;
    bool operator==(const Gaiji&) const = default;
};
struct Kaeriten {
    std::string text;
    bool operator==(const Kaeriten&) const = default;
};
struct Alignment {
    std::string align;
    Elements content;
    bool operator==(const Alignment&) const = default;
};
struct Warichu {
    Nodes nodes;
    bool operator==(const Warichu&) const = default;
};
struct PageBreak {
    bool operator==(const PageBreak&) const = default;
};
struct Rule {
    bool operator==(const Rule&) const = default;
};
struct Image {
    std::string src;
    std::string alt;
    bool operator==(const Image&) const = default;
};
struct Video {
    std::string src;
    std::string provider;
    bool operator==(const Video&) const = default;
};
struct Block {
    Feature feature = Feature::Body;
    Elements children;
    bool operator==(const Block&) const = default;
};
struct Emphasis {
    std::string style;
    Child content;
    bool operator==(const Emphasis&) const = default;
};
struct SideLine {
    std::string style;
    Child content;
    bool operator==(const SideLine&) const = default;
};
struct FontSize {
    std::int8_t level = 0;
    Child content;
    bool operator==(const FontSize&) const = default;
};
struct FontFamily {
    std::string family;
    Child content;
    bool operator==(const FontFamily&) const = default;
};
struct Table {
    Elements content;
    bool operator==(const Table&) const = default;
};
struct Box {
    Elements elements;
    bool operator==(const Box&) const = default;
};
}  // namespace node

class VrtIrNode {
public:
    // Alternatives in kind-index order: index() is the kind.
    using Variant = std::variant<node::Root, node::Paragraph, node::Text, node::Ruby, node::Bold, node::Italic,
                                 node::Underline, node::Color, node::BackgroundColor, node::Note, node::Heading,
                                 node::Indentation, node::Gaiji, node::Kaeriten, node::Alignment, node::Warichu,
                                 node::PageBreak, node::Rule, node::Image, node::Video, node::Block, node::Emphasis,
                                 node::SideLine, node::FontSize, node::FontFamily, node::Table, node::Box>;

    VrtIrNode() : value_(node::Root{}) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, VrtIrNode> && std::is_constructible_v<Variant, T>)
        VrtIrNode(T&& kind_value)
        : value_(std::forward<T>(kind_value)) {}  // NOLINT: implicit by design

    NodeKind kind() const { return static_cast<NodeKind>(value_.index()); }
    const Variant& value() const { return value_; }
    Variant& value() { return value_; }

    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&value_);
    }

    // The canonical form: {"type": name, "data": payload}; no "data" for
    // page_break and rule. Never fails.
    json::Value to_json_value() const;

    // Reads any accepted JSON form of a node; one error text on failure.
    static Result<VrtIrNode> from_json_value(json::Value value);
    // The same reading over a value that was buffered before its kind was known
    // ("data" before "type"); accepts a kind index and {} as unit value.
    static Result<VrtIrNode> from_held(json::Value value);
    static Result<VrtIrNode> payload_from_held(NodeKind kind, json::Value payload);

    friend bool operator==(const VrtIrNode&, const VrtIrNode&) = default;

private:
    Variant value_;
};

struct VrtIrAttributes {
    util::Uuid id;
    // Free-form extra texts; written in key order.
    std::map<std::string, std::string> extra;

    // A fresh version 7 id and no extra entries.
    static VrtIrAttributes fresh();

    json::Value to_json_value() const;
    static Result<VrtIrAttributes> from_json_value(json::Value value);
    static Result<VrtIrAttributes> from_held(json::Value value);

    friend bool operator==(const VrtIrAttributes&, const VrtIrAttributes&) = default;
};

struct VrtIrElement {
    VrtIrAttributes attributes;
    VrtIrNode node;

    // Wraps a node with a fresh version 7 id and an empty extra map.
    static VrtIrElement create(VrtIrNode node);

    // {"attributes": {"id", "extra"}, "node": {...}}.
    json::Value to_json_value() const;
    static Result<VrtIrElement> from_json_value(json::Value value);
    static Result<VrtIrElement> from_held(json::Value value);

    friend bool operator==(const VrtIrElement&, const VrtIrElement&) = default;
};

// The pretty text of to_json_value(), written straight from the tree: the same bytes as
// json::append_pretty of the value at the writer's level.
void write_json(json::PrettyWriter& out, const VrtIrNode& node);
void write_json(json::PrettyWriter& out, const VrtIrElement& element);
// A root node holding `elements`, without building or copying it.
void write_root_json(json::PrettyWriter& out, const Elements& elements);
// The same root written an element at a time, as the elements come: begin_root_json, then
// write_json of each element, then end_root_json.
void begin_root_json(json::PrettyWriter& out);
void end_root_json(json::PrettyWriter& out);
// A block (an indentation, alignment, table, box or warichu) written the same way, its content
// an item at a time: begin_block_json (its own content is not written), write_json of each
// element (of each paragraph node, for a warichu), then end_block_json of the same block.
void begin_block_json(json::PrettyWriter& out, const VrtIrElement& block);
void end_block_json(json::PrettyWriter& out, const VrtIrElement& block);
// The elements such a block holds; none for any other node.
Elements* block_elements(VrtIrNode& node);
// write_json of an element into `out`, which writes into `text`: each time `text` grows past
// `chunk` bytes it goes to `spill` and is emptied, so a long element's text is never held whole.
void write_json(json::PrettyWriter& out, std::string& text, const VrtIrElement& element, std::size_t chunk,
                const std::function<void(std::string_view)>& spill);
void write_json(json::PrettyWriter& out, std::string& text, const VrtIrNode& node, std::size_t chunk,
                const std::function<void(std::string_view)>& spill);
// The bytes of an element's (a node's) texts and names, found without writing it: about what it
// holds.
std::size_t text_bytes(const VrtIrElement& element);
std::size_t text_bytes(const VrtIrNode& node);

}  // namespace model::vrt_ir
