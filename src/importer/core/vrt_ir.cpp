/*
 * Reads JSON into a tree of typed nodes and elements and writes that tree back as JSON. A node is
 * read by finding its kind, which then decides the shape of its data; lists and children in that
 * data lead back to the same node and element readers, so the recursion follows the nesting.
 * Readers consume the value they are given and stop at the first error, which travels up as text.
 * A path flag goes down with the recursion and widens what is accepted. Writing visits the typed
 * node for its data, using the field names the readers look for.
 */
#include "importer/core/vrt_ir.hpp"

#include <array>
#include <bitset>
#include <optional>

#include <fmt/format.h>

#include "importer/core/uuid_text.hpp"
#include "json/value.hpp"

namespace importer::core::vrt_ir {
namespace {

// The order must follow `NodeKind`: `kind_name` indexes this table by the enum value,
// `kind_from_name` casts a position back, and integer kinds on the held path use the same
// positions, so 10 is heading. A name inserted out of step shifts the ones that follow.
constexpr std::array<std::string_view, kNodeKindCount> kKindNames = {
    "root",      "paragraph",        "text",       "ruby",        "bold",        "italic", "underline",
    "color",     "background_color", "note",       "heading",     "indentation", "gaiji",  "kaeriten",
    "alignment", "warichu",          "page_break", "rule",        "image",       "video",  "block",
    "emphasis",  "side_line",        "font_size",  "font_family", "table",       "box",
};

// Where a reader stands: on the held path (the value was buffered before the
// node's kind was known) a few more forms are accepted and one text differs.
enum class Path { Direct, Held };

using Error = std::unexpected<std::string>;

Error fail(std::string text) { return Error(std::move(text)); }

Error invalid_type(const json::Value& value, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", json::describe(value).text(), expected));
}

Error missing_field(std::string_view name) { return fail(fmt::format("missing field `{}`", name)); }

// Called after the first two items were read, so an error inside them is reported before the
// surplus.
Error too_many_items(std::size_t count, Path path) {
    return fail(path == Path::Held ? fmt::format("invalid length {}, expected 2 elements in sequence", count)
                                   : fmt::format("invalid length {}, expected fewer elements in array", count));
}

std::string backticked_list(const auto& names) {
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty()) out += ", ";
        out += fmt::format("`{}`", name);
    }
    return out;
}

Error unknown_kind(std::string_view name) {
    return fail(fmt::format("unknown variant `{}`, expected one of {}", name, backticked_list(kKindNames)));
}

// Null counts as a unit on both paths; an empty object does so only on the held path.
bool is_unit(const json::Value& value, Path path) {
    return value.is_null() || (path == Path::Held && value.is_object() && value.empty());
}

// The value of an enumeration: a name, or a one-member object {name: unit}.
template <class T, class Lookup>
Result<T> read_enum_value(const json::Value& value, Path path, Lookup lookup) {
    if (value.is_string()) return lookup(value.get_ref<const std::string&>());
    // The object form names the value by its key: {"bold": null} reads like "bold". The name is
    // looked up before the unit is checked, so an unknown name is reported first.
    if (value.is_object()) {
        if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
        auto member = value.begin();
        auto found = lookup(member.key());
        if (!found) return found;
        if (!is_unit(member.value(), path)) return invalid_type(member.value(), "unit");
        return found;
    }
    return invalid_type(value, "string or map");
}

Result<NodeKind> lookup_kind(std::string_view name) {
    if (auto kind = kind_from_name(name)) return *kind;
    return unknown_kind(name);
}

Result<NodeKind> read_kind(const json::Value& value, Path path) {
    return read_enum_value<NodeKind>(value, path, lookup_kind);
}

// The first item of a node's array form.
Result<NodeKind> read_variant_identifier(const json::Value& value, Path path) {
    // Unlike `read_kind`, this takes no {name: null} object; the held path takes a position in
    // `kKindNames` instead, so 4 means bold.
    if (value.is_string()) return lookup_kind(value.get_ref<const std::string&>());
    if (path == Path::Held && value.is_number_unsigned()) {
        auto index = value.get<std::uint64_t>();
        if (index >= kNodeKindCount) {
            return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 27", index));
        }
        return static_cast<NodeKind>(index);
    }
    // Covers a non-negative number held as a signed integer; negative ones fall through to the
    // type error.
    if (path == Path::Held && value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        auto index = value.get<std::int64_t>();
        if (index >= static_cast<std::int64_t>(kNodeKindCount)) {
            return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 27", index));
        }
        return static_cast<NodeKind>(index);
    }
    return invalid_type(value, "variant identifier");
}

template <class T>
Result<T> read_integer(const json::Value& value, std::string_view type_name) {
    // A float is refused even when it is whole, so 2.0 is not a level.
    if (value.is_number_float()) return invalid_type(value, type_name);
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // Compared as unsigned 64-bit so that no large value wraps into range: 256 for a u8 is an
        // error here, not 0.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return fail(fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The `v > 0` test keeps negative numbers out of the unsigned comparison. Without it, -3
        // for an i8 would turn into a huge unsigned value and be refused, though it lies within
        // -128 to 127.
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return fail(fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return static_cast<T>(v);
    }
    return invalid_type(value, type_name);
}

// Moves the text out, so the source value is used up after a successful read. On a wrong type
// nothing has been moved and the error can still describe the value.
Result<std::string> read_string(json::Value& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return std::move(value.get_ref<std::string&>());
}

// Declared ahead because the readers call each other: a node's payload may hold nodes or elements,
// and an element holds a node.
Result<VrtIrNode> read_node(json::Value&& value, Path path);
Result<VrtIrElement> read_element(json::Value&& value, Path path);

// One bad item fails the whole list, and the items already read are discarded. An empty array
// gives an empty list; null is a type error.
Result<Nodes> read_nodes(json::Value& value, Path path) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    Nodes out;
    out.reserve(value.size());
    for (auto& item : value) {
        auto node = read_node(std::move(item), path);
        if (!node) return Error(std::move(node.error()));
        out.push_back(std::move(*node));
    }
    return out;
}

Result<Elements> read_elements(json::Value& value, Path path) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    Elements out;
    out.reserve(value.size());
    for (auto& item : value) {
        auto element = read_element(std::move(item), path);
        if (!element) return Error(std::move(element.error()));
        out.push_back(std::move(*element));
    }
    return out;
}

Result<Child> read_child(json::Value& value, Path path) {
    auto node = read_node(std::move(value), path);
    if (!node) return Error(std::move(node.error()));
    return Child(std::move(*node));
}

// Visits the members of a struct payload in order, reading the named fields
// at once and passing over the rest; then reports the first missing field.
template <std::size_t N, class ReadField>
Result<void> read_fields(json::Value& object, const std::array<std::string_view, N>& names, ReadField read_field) {
    std::bitset<N> seen;
    for (auto member = object.begin(); member != object.end(); ++member) {
        // Unknown members match no name and are ignored. A field that fails ends the walk at once,
        // so {"level": "x"} for a heading reports the wrong type of level and not the missing
        // content.
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] != member.key()) continue;
            auto read = read_field(i, member.value());
            if (!read) return read;
            seen.set(i);
            break;
        }
    }
    // Missing names are reported in the order of `names`, whatever the order of the members was:
    // an empty heading object reports level.
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen.test(i)) return missing_field(names[i]);
    }
    return {};
}

// Stores a read field into `out`, turning a failed read into the field error.
template <class T>
Result<void> store(Result<T>&& read, T& out) {
    // On failure `out` keeps its old value and only the error text is passed on, since the two
    // results carry different value types.
    if (!read) return Error(std::move(read.error()));
    out = std::move(*read);
    return {};
}

// Used only in error texts. A struct kind left out here would give a message that ends in an empty
// name.
std::string_view variant_name(NodeKind kind) {
    switch (kind) {
        case NodeKind::Ruby: return "Ruby";
        case NodeKind::Color: return "Color";
        case NodeKind::BackgroundColor: return "BackgroundColor";
        case NodeKind::Heading: return "Heading";
        case NodeKind::Indentation: return "Indentation";
        case NodeKind::Alignment: return "Alignment";
        case NodeKind::Image: return "Image";
        case NodeKind::Video: return "Video";
        case NodeKind::Block: return "Block";
        case NodeKind::Emphasis: return "Emphasis";
        case NodeKind::SideLine: return "SideLine";
        case NodeKind::FontSize: return "FontSize";
        case NodeKind::FontFamily: return "FontFamily";
        case NodeKind::Table: return "Table";
        case NodeKind::PageBreak: return "PageBreak";
        case NodeKind::Rule: return "Rule";
        default: return {};
    }
}

// A struct kind whose fields are a text and then one node.
template <class T>
Result<VrtIrNode> read_text_and_child(json::Value& data, Path path, std::string_view text_field, std::string T::*text) {
    // `text` is a pointer to the member that takes the text, which lets kinds with a color, style
    // or family field share this reader.
    T out;
    auto read = read_fields(data, std::array<std::string_view, 2>{text_field, "content"},
                            [&](std::size_t i, json::Value& v) -> Result<void> {
                                if (i == 0) return store(read_string(v), out.*text);
                                return store(read_child(v, path), out.content);
                            });
    if (!read) return Error(std::move(read.error()));
    return VrtIrNode(std::move(out));
}

// Expects `data` to be an object, which `read_payload` checks first. Where a case passes a lambda
// with two branches, the index is the place of the name in its list, so reordering the names means
// reordering the branches.
Result<VrtIrNode> read_struct(NodeKind kind, json::Value& data, Path path) {
    using Fields2 = std::array<std::string_view, 2>;
    // Shared ending of the cases. `value` binds to the caller's `out` and is moved from, even
    // though the cases pass `out` without a move, so `out` must not be used after this call.
    auto done = [](Result<void>&& read, auto&& value) -> Result<VrtIrNode> {
        if (!read) return Error(std::move(read.error()));
        return VrtIrNode(std::move(value));
    };
    switch (kind) {
        case NodeKind::Ruby: {
            node::Ruby out;
            auto read = read_fields(data, Fields2{"base", "text"}, [&](std::size_t i, json::Value& v) {
                return i == 0 ? store(read_nodes(v, path), out.base) : store(read_string(v), out.text);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Color: return read_text_and_child(data, path, "color", &node::Color::color);
        case NodeKind::BackgroundColor: return read_text_and_child(data, path, "color", &node::BackgroundColor::color);
        case NodeKind::Emphasis: return read_text_and_child(data, path, "style", &node::Emphasis::style);
        case NodeKind::SideLine: return read_text_and_child(data, path, "style", &node::SideLine::style);
        case NodeKind::FontFamily: return read_text_and_child(data, path, "family", &node::FontFamily::family);
        case NodeKind::Heading: {
            node::Heading out;
            auto read = read_fields(data, Fields2{"level", "content"}, [&](std::size_t i, json::Value& v) {
                // The level takes the whole u8 range, 0 to 255; a larger one is an error and is
                // not bounded.
                return i == 0 ? store(read_integer<std::uint8_t>(v, "u8"), out.level)
                              : store(read_nodes(v, path), out.content);
            });
            return done(std::move(read), out);
        }
        case NodeKind::FontSize: {
            node::FontSize out;
            auto read = read_fields(data, Fields2{"level", "content"}, [&](std::size_t i, json::Value& v) {
                // Any i8 is accepted, so a stored level may lie beyond the -3 to 3 that the editor
                // conversion produces.
                return i == 0 ? store(read_integer<std::int8_t>(v, "i8"), out.level)
                              : store(read_child(v, path), out.content);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Indentation: {
            node::Indentation out;
            auto read = read_fields(data, Fields2{"chars", "content"}, [&](std::size_t i, json::Value& v) {
                return i == 0 ? store(read_integer<std::int32_t>(v, "i32"), out.chars)
                              : store(read_elements(v, path), out.content);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Alignment: {
            node::Alignment out;
            auto read = read_fields(data, Fields2{"align", "content"}, [&](std::size_t i, json::Value& v) {
                // The text of align is stored as it comes; it is not checked against a list of
                // names.
                return i == 0 ? store(read_string(v), out.align) : store(read_elements(v, path), out.content);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Image: {
            node::Image out;
            auto read = read_fields(data, Fields2{"src", "alt"}, [&](std::size_t i, json::Value& v) {
                // Both fields are texts and both are required, so an image without alt is an
                // error.
                return store(read_string(v), i == 0 ? out.src : out.alt);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Video: {
            node::Video out;
            auto read = read_fields(data, Fields2{"src", "provider"}, [&](std::size_t i, json::Value& v) {
                return store(read_string(v), i == 0 ? out.src : out.provider);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Block: {
            node::Block out;
            auto read = read_fields(data, Fields2{"feature", "children"}, [&](std::size_t i, json::Value& v) {
                if (i == 0) {
                    return store(read_enum_value<Feature>(v, path, parse_feature), out.feature);
                }
                return store(read_elements(v, path), out.children);
            });
            return done(std::move(read), out);
        }
        case NodeKind::Table: {
            // A table keeps its elements under "content", while a box has the array itself as its
            // data.
            node::Table out;
            auto read = read_fields(data, std::array<std::string_view, 1>{"content"}, [&](std::size_t, json::Value& v) {
                return store(read_elements(v, path), out.content);
            });
            return done(std::move(read), out);
        }
        default: return fail("not a struct kind");
    }
}

// Must list the same kinds that `read_struct` has cases for. One missing here ends as "unhandled
// kind" in `read_payload`; one too many would demand an object where a text, list or single node
// is stored.
bool is_struct_kind(NodeKind kind) {
    switch (kind) {
        case NodeKind::Ruby:
        case NodeKind::Color:
        case NodeKind::BackgroundColor:
        case NodeKind::Heading:
        case NodeKind::Indentation:
        case NodeKind::Alignment:
        case NodeKind::Image:
        case NodeKind::Video:
        case NodeKind::Block:
        case NodeKind::Emphasis:
        case NodeKind::SideLine:
        case NodeKind::FontSize:
        case NodeKind::FontFamily:
        case NodeKind::Table: return true;
        default: return false;
    }
}

// The kind alone settles the expected shape: an object of named fields, a list, a text, a single
// node, or null. `path` is passed on unchanged to nested nodes and elements.
Result<VrtIrNode> read_payload(NodeKind kind, json::Value&& data, Path path) {
    auto wrap = [](auto&& read, auto make) -> Result<VrtIrNode> {
        if (!read) return Error(std::move(read.error()));
        return VrtIrNode(make(std::move(*read)));
    };
    if (is_struct_kind(kind)) {
        if (!data.is_object()) {
            return invalid_type(data, fmt::format("struct variant VrtIrNode::{}", variant_name(kind)));
        }
        return read_struct(kind, data, path);
    }
    switch (kind) {
        case NodeKind::Root:
            return wrap(read_elements(data, path), [](Elements e) { return node::Root{std::move(e)}; });
        case NodeKind::Box: return wrap(read_elements(data, path), [](Elements e) { return node::Box{std::move(e)}; });
        case NodeKind::Paragraph:
            return wrap(read_nodes(data, path), [](Nodes n) { return node::Paragraph{std::move(n)}; });
        case NodeKind::Warichu:
            return wrap(read_nodes(data, path), [](Nodes n) { return node::Warichu{std::move(n)}; });
        case NodeKind::Text: return wrap(read_string(data), [](std::string s) { return node::Text{std::move(s)}; });
        case NodeKind::Note: return wrap(read_string(data), [](std::string s) { return node::Note{std::move(s)}; });
        case NodeKind::Gaiji: return wrap(read_string(data), [](std::string s) { return node::Gaiji{std::move(s)}; });
        case NodeKind::Kaeriten:
            return wrap(read_string(data), [](std::string s) { return node::Kaeriten{std::move(s)}; });
        case NodeKind::Bold: return wrap(read_child(data, path), [](Child c) { return node::Bold{std::move(c)}; });
        case NodeKind::Italic: return wrap(read_child(data, path), [](Child c) { return node::Italic{std::move(c)}; });
        case NodeKind::Underline:
            return wrap(read_child(data, path), [](Child c) { return node::Underline{std::move(c)}; });
        case NodeKind::PageBreak:
        case NodeKind::Rule:
            // Data may be left out for these kinds in the object form, but when present it must be
            // null; an empty object is refused even on the held path.
            if (!data.is_null()) {
                return invalid_type(data, fmt::format("unit variant VrtIrNode::{}", variant_name(kind)));
            }
            if (kind == NodeKind::PageBreak) return VrtIrNode(node::PageBreak{});
            return VrtIrNode(node::Rule{});
        default: return fail("unhandled kind");
    }
}

// A node comes as an object with type and data or as an array of the two:
// {"type":"text","data":"a"} and ["text","a"] both give a Text holding a.
Result<VrtIrNode> read_node(json::Value&& value, Path path) {
    if (value.is_object()) {
        json::Value* type = nullptr;
        json::Value* data = nullptr;
        bool data_first = false;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!type && member.key() == "type") {
                type = &member.value();
            } else if (!data && member.key() == "data") {
                data = &member.value();
                // Data met before the type means its shape was not yet known, so the payload is
                // read on the held path. Thus {"data":[[2,"a"]],"type":"paragraph"} gives a
                // paragraph with a Text, while with the type first, on the direct path, the
                // integer kind 2 is refused.
                data_first = type == nullptr;
            }
            if (type && data) break;
        }
        if (!type) return missing_field("type");
        auto kind = read_kind(*type, path);
        if (!kind) return Error(std::move(kind.error()));
        // Page breaks and rules are written without data, so its absence is an error only for the
        // other kinds.
        if (!data) {
            if (*kind == NodeKind::PageBreak) return VrtIrNode(node::PageBreak{});
            if (*kind == NodeKind::Rule) return VrtIrNode(node::Rule{});
            return missing_field("data");
        }
        // Once held, a subtree stays held: the flag is raised here and never lowered further down.
        return read_payload(*kind, std::move(*data), data_first ? Path::Held : path);
    }
    if (value.is_array()) {
        const auto count = value.size();
        if (count == 0) return fail("invalid length 0, expected adjacently tagged enum VrtIrNode");
        auto kind = read_variant_identifier(value[0], path);
        if (!kind) return Error(std::move(kind.error()));
        // The kind is read before the length is judged, so ["bogus"] reports the unknown kind. The
        // array form has no short version for kinds without content: ["rule"] fails here, while
        // ["rule", null] is read.
        if (count == 1) return fail("invalid length 1, expected adjacently tagged enum VrtIrNode");
        auto node = read_payload(*kind, std::move(value[1]), path);
        if (!node) return node;
        if (count > 2) return too_many_items(count, path);
        return node;
    }
    return invalid_type(value, "adjacently tagged enum VrtIrNode");
}

Result<util::Uuid> read_id(const json::Value& value) {
    if (!value.is_string()) return invalid_type(value, "a formatted UUID string");
    return parse_uuid_text(value.get_ref<const std::string&>());
}

Result<std::map<std::string, std::string>> read_extra(json::Value& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    std::map<std::string, std::string> out;
    for (auto member = value.begin(); member != value.end(); ++member) {
        // Values must be texts; a single number or nested object fails the whole map.
        if (!member.value().is_string()) return invalid_type(member.value(), "a string");
        out.insert_or_assign(member.key(), std::move(member.value().get_ref<std::string&>()));
    }
    return out;
}

Result<VrtIrAttributes> read_attributes(json::Value&& value, Path path) {
    VrtIrAttributes out;
    if (value.is_object()) {
        // Tracked apart from `out.id`, which alone cannot tell an absent id from one that was
        // read.
        bool has_id = false;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (member.key() == "id") {
                auto id = read_id(member.value());
                if (!id) return Error(std::move(id.error()));
                out.id = *id;
                has_id = true;
            } else if (member.key() == "extra") {
                auto extra = read_extra(member.value());
                if (!extra) return Error(std::move(extra.error()));
                out.extra = std::move(*extra);
            }
        }
        // An attributes object must have an id, while extra may be missing and then stays empty.
        if (!has_id) return missing_field("id");
        return out;
    }
    if (value.is_array()) {
        const auto count = value.size();
        if (count == 0) return fail("invalid length 0, expected struct VrtIrAttributes with 2 elements");
        auto id = read_id(value[0]);
        if (!id) return Error(std::move(id.error()));
        out.id = *id;
        // The array form may stop after the id; [id] and [id, {}] give the same attributes.
        if (count >= 2) {
            auto extra = read_extra(value[1]);
            if (!extra) return Error(std::move(extra.error()));
            out.extra = std::move(*extra);
        }
        if (count > 2) return too_many_items(count, path);
        return out;
    }
    return invalid_type(value, "struct VrtIrAttributes");
}

Result<VrtIrElement> read_element(json::Value&& value, Path path) {
    if (value.is_object()) {
        std::optional<VrtIrAttributes> attributes;
        std::optional<VrtIrNode> node;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (member.key() == "attributes") {
                auto read = read_attributes(std::move(member.value()), path);
                if (!read) return Error(std::move(read.error()));
                attributes = std::move(*read);
            } else if (member.key() == "node") {
                auto read = read_node(std::move(member.value()), path);
                if (!read) return Error(std::move(read.error()));
                node = std::move(*read);
            }
        }
        if (!node) return missing_field("node");
        // Missing attributes are not an error: the element gets a fresh id, so reading the same
        // value twice gives two different ids. Only the object form allows this; the array form
        // needs both items.
        return VrtIrElement{attributes ? std::move(*attributes) : VrtIrAttributes::fresh(), std::move(*node)};
    }
    if (value.is_array()) {
        constexpr std::string_view short_text = "invalid length 1, expected struct VrtIrElement with 2 elements";
        const auto count = value.size();
        if (count == 0) return fail(std::string(short_text));
        // Attributes are read before a length of 1 is refused, so a bad id in a one-item array is
        // reported instead of the length.
        auto attributes = read_attributes(std::move(value[0]), path);
        if (!attributes) return Error(std::move(attributes.error()));
        if (count == 1) return fail(std::string(short_text));
        auto node = read_node(std::move(value[1]), path);
        if (!node) return Error(std::move(node.error()));
        if (count > 2) return too_many_items(count, path);
        return VrtIrElement{std::move(*attributes), std::move(*node)};
    }
    return invalid_type(value, "struct VrtIrElement");
}

json::Value elements_to_json(const Elements& elements) {
    // Started as an array so that an empty list is written as [] and not as null, which
    // `read_elements` would refuse.
    json::Value out = json::Value::array();
    for (const auto& element : elements) out.push_back(element.to_json_value());
    return out;
}

json::Value nodes_to_json(const Nodes& nodes) {
    json::Value out = json::Value::array();
    for (const auto& node : nodes) out.push_back(node.to_json_value());
    return out;
}

json::Value object_of(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    json::Value out = json::Value::object();
    // The items of an initializer list are const, so values are copied here and cannot be moved.
    for (const auto& [key, value] : members) out[std::string(key)] = value;
    return out;
}

// The "data" of a node.
struct PayloadWriter {
    // `std::visit` needs an overload for every node type, so a new one does not compile until it
    // is added here. The shapes and field names must match what `read_payload` and `read_struct`
    // expect, or written nodes could not be read back.
    json::Value operator()(const node::Root& n) const { return elements_to_json(n.elements); }
    json::Value operator()(const node::Paragraph& n) const { return nodes_to_json(n.nodes); }
    json::Value operator()(const node::Text& n) const { return n.text; }
    json::Value operator()(const node::Ruby& n) const {
        return object_of({{"base", nodes_to_json(n.base)}, {"text", n.text}});
    }
    // The child's whole JSON, with its own type and data, becomes the data of this node.
    json::Value operator()(const node::Bold& n) const { return n.content->to_json_value(); }
    json::Value operator()(const node::Italic& n) const { return n.content->to_json_value(); }
    json::Value operator()(const node::Underline& n) const { return n.content->to_json_value(); }
    json::Value operator()(const node::Color& n) const {
        return object_of({{"color", n.color}, {"content", n.content->to_json_value()}});
    }
    json::Value operator()(const node::BackgroundColor& n) const {
        return object_of({{"color", n.color}, {"content", n.content->to_json_value()}});
    }
    json::Value operator()(const node::Note& n) const { return n.text; }
    json::Value operator()(const node::Heading& n) const {
        return object_of({{"level", static_cast<std::uint64_t>(n.level)}, {"content", nodes_to_json(n.content)}});
    }
    json::Value operator()(const node::Indentation& n) const {
        return object_of({{"chars", static_cast<std::int64_t>(n.chars)}, {"content", elements_to_json(n.content)}});
    }
    json::Value operator()(const node::Gaiji& n) const { return n.text; }
    json::Value operator()(const node::Kaeriten& n) const { return n.text; }
    json::Value operator()(const node::Alignment& n) const {
        return object_of({{"align", n.align}, {"content", elements_to_json(n.content)}});
    }
    json::Value operator()(const node::Warichu& n) const { return nodes_to_json(n.nodes); }
    // Present because the visitor must cover all node types; `VrtIrNode::to_json_value` does not
    // ask for the data of page breaks and rules.
    json::Value operator()(const node::PageBreak&) const { return nullptr; }
    json::Value operator()(const node::Rule&) const { return nullptr; }
    json::Value operator()(const node::Image& n) const { return object_of({{"src", n.src}, {"alt", n.alt}}); }
    json::Value operator()(const node::Video& n) const { return object_of({{"src", n.src}, {"provider", n.provider}}); }
    json::Value operator()(const node::Block& n) const {
        return object_of(
            {{"feature", std::string(feature_name(n.feature))}, {"children", elements_to_json(n.children)}});
    }
    json::Value operator()(const node::Emphasis& n) const {
        return object_of({{"style", n.style}, {"content", n.content->to_json_value()}});
    }
    json::Value operator()(const node::SideLine& n) const {
        return object_of({{"style", n.style}, {"content", n.content->to_json_value()}});
    }
    json::Value operator()(const node::FontSize& n) const {
        return object_of({{"level", static_cast<std::int64_t>(n.level)}, {"content", n.content->to_json_value()}});
    }
    json::Value operator()(const node::FontFamily& n) const {
        return object_of({{"family", n.family}, {"content", n.content->to_json_value()}});
    }
    json::Value operator()(const node::Table& n) const { return object_of({{"content", elements_to_json(n.content)}}); }
    json::Value operator()(const node::Box& n) const { return elements_to_json(n.elements); }
};

}  // namespace

// Does no range check, so the kind must be one that has a place in the table.
std::string_view kind_name(NodeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// Compares the exact text, so "Bold" is unknown while "bold" gives the kind at position 4.
std::optional<NodeKind> kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kNodeKindCount; ++i) {
        if (kKindNames[i] == name) return static_cast<NodeKind>(i);
    }
    return std::nullopt;
}

json::Value VrtIrNode::to_json_value() const {
    json::Value out = json::Value::object();
    out["type"] = std::string(kind_name(kind()));
    // These two are written as a type alone, such as {"type":"rule"}, the form `read_node` accepts
    // without data.
    if (kind() != NodeKind::PageBreak && kind() != NodeKind::Rule) {
        out["data"] = std::visit(PayloadWriter{}, value_);
    }
    return out;
}

// Takes the value by copy or move, because the readers move texts out of it; a caller that is done
// with its value can move it in and save the copy.
Result<VrtIrNode> VrtIrNode::from_json_value(json::Value value) { return read_node(std::move(value), Path::Direct); }

// For a value that was buffered before its kind was known; the whole tree below is read on the
// held path.
Result<VrtIrNode> VrtIrNode::from_held(json::Value value) { return read_node(std::move(value), Path::Held); }

// For callers that already have the kind: the payload is the data alone, without the type around
// it.
Result<VrtIrNode> VrtIrNode::payload_from_held(NodeKind kind, json::Value payload) {
    return read_payload(kind, std::move(payload), Path::Held);
}

VrtIrAttributes VrtIrAttributes::fresh() { return VrtIrAttributes{util::new_uuid_v7(), {}}; }

json::Value VrtIrAttributes::to_json_value() const {
    json::Value out = json::Value::object();
    out["id"] = id.to_string();
    // Written even when empty, as {}, though the reader accepts its absence.
    json::Value extras = json::Value::object();
    for (const auto& [key, text] : extra) extras[key] = text;
    out["extra"] = std::move(extras);
    return out;
}

Result<VrtIrAttributes> VrtIrAttributes::from_json_value(json::Value value) {
    return read_attributes(std::move(value), Path::Direct);
}

// Differs from the direct form only in the error text for an array with too many items.
Result<VrtIrAttributes> VrtIrAttributes::from_held(json::Value value) {
    return read_attributes(std::move(value), Path::Held);
}

// For a node that has no id yet; an element that must keep one is built from its attributes
// directly.
VrtIrElement VrtIrElement::create(VrtIrNode node) { return VrtIrElement{VrtIrAttributes::fresh(), std::move(node)}; }

json::Value VrtIrElement::to_json_value() const {
    json::Value out = json::Value::object();
    // Written for each element, so that it keeps its id when it is read back.
    out["attributes"] = attributes.to_json_value();
    out["node"] = node.to_json_value();
    return out;
}

Result<VrtIrElement> VrtIrElement::from_json_value(json::Value value) {
    return read_element(std::move(value), Path::Direct);
}

Result<VrtIrElement> VrtIrElement::from_held(json::Value value) { return read_element(std::move(value), Path::Held); }

}  // namespace importer::core::vrt_ir
