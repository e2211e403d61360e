/*
 * Converts document trees between their in-memory form and JSON. Reading descends from
 * read_element to read_node and read_payload, which call back into them for nested content, and
 * the first error ends the whole read. A Path value travels with these calls and, once it is Held,
 * stays Held for all that lies beneath. Writing goes through TreeWriter, which sends one fixed
 * sequence of calls to a sink that builds a value, prints text, prints in chunks or counts bytes.
 * The separate begin and end functions must be paired by the caller, with the content written
 * between them.
 */
#include "model/vrt_ir.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "json/value.hpp"
#include "json/write.hpp"
#include "model/uuid_text.hpp"

namespace model::vrt_ir {
namespace {

// The position in this list is the numeric value of the NodeKind, and kind_name, kind_from_name
// and the numeric variant index all rely on that. A name put in the wrong place would change what
// existing documents mean.
constexpr std::array<std::string_view, NODE_KIND_COUNT> KIND_NAMES = {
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

// Both forms refuse surplus items, but the held path names the expected count of two while the
// direct path only asks for fewer.
Error too_many_items(std::size_t count, Path path) {
    return fail(path == Path::Held ? fmt::format("invalid length {}, expected 2 elements in sequence", count)
                                   : fmt::format("invalid length {}, expected fewer elements in array", count));
}

std::string backticked_list(const auto& names) {
    std::string out;
    for (std::string_view name : names) {
        // Each entry has at least its two backticks, so an empty string can only mean that no name
        // has been added yet.
        if (!out.empty()) out += ", ";
        out += fmt::format("`{}`", name);
    }
    return out;
}

Error unknown_kind(std::string_view name) {
    return fail(fmt::format("unknown variant `{}`, expected one of {}", name, backticked_list(KIND_NAMES)));
}

// A unit is null on both paths; an empty object stands for it on the held path only.
bool is_unit(const json::Value& value, Path path) {
    return value.is_null() || (path == Path::Held && value.is_object() && value.empty());
}

// The value of an enumeration: a name, or a one-member object {name: unit}.
template <class T, class Lookup>
Result<T> read_enum_value(const json::Value& value, Path path, Lookup lookup) {
    if (value.is_string()) return lookup(value.get_ref<const std::string&>());
    if (value.is_object()) {
        // An empty object is refused here too, so the member taken next exists.
        if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
        auto member = value.begin();
        auto found = lookup(member.key());
        // The name is looked up before its value is checked, so an unknown name is reported even
        // when the value is also wrong.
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
    if (value.is_string()) return lookup_kind(value.get_ref<const std::string&>());
    // On the held path a number may stand for the kind, as a position in KIND_NAMES: 3 gives
    // "ruby" and 27 is already out of range. The direct path lets numbers fall through to the type
    // error.
    if (path == Path::Held && value.is_number_unsigned()) {
        auto index = value.get<std::uint64_t>();
        if (index >= NODE_KIND_COUNT) {
            // The bound is written out in the text here and in the signed case below, so a change
            // in the number of kinds must reach both messages.
            return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 27", index));
        }
        return static_cast<NodeKind>(index);
    }
    // A number stored as signed is taken as well when it is not negative. A value such as -1 skips
    // this branch and gets the type error, not the range error.
    if (path == Path::Held && value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        auto index = value.get<std::int64_t>();
        if (index >= static_cast<std::int64_t>(NODE_KIND_COUNT)) {
            return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 27", index));
        }
        return static_cast<NodeKind>(index);
    }
    return invalid_type(value, "variant identifier");
}

// Reads a whole number into the narrower type T, refusing what does not fit instead of cutting it
// down. For an 8-bit unsigned T, 255 is read and 256 gives an error that names the number and the
// expected type.
template <class T>
Result<T> read_integer(const json::Value& value, std::string_view type_name) {
    // A float is refused even when it has no fraction, so 2.0 is not accepted as 2.
    if (value.is_number_float()) return invalid_type(value, type_name);
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // The comparison is made in 64-bit unsigned form, because the largest inputs would turn
        // negative in a signed one.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return fail(fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The upper bound is tested only for positive numbers. Without that guard, -1 would be
        // cast to a huge unsigned value and refused for signed types that can hold it.
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return fail(fmt::format("invalid value: integer `{}`, expected {}", v, type_name));
        }
        return static_cast<T>(v);
    }
    return invalid_type(value, type_name);
}

// Moves the text out of the JSON value rather than copying it, so the value must not be read again
// after a success.
Result<std::string> read_string(json::Value& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return std::move(value.get_ref<std::string&>());
}

// Declared ahead because the list and child readers below call these two, which in turn reach
// those readers through read_payload.
Result<VrtIrNode> read_node(json::Value&& value, Path path);
Result<VrtIrElement> read_element(json::Value&& value, Path path);

Result<Nodes> read_nodes(json::Value& value, Path path) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    Nodes out;
    out.reserve(value.size());
    for (auto& item : value) {
        auto node = read_node(std::move(item), path);
        // The first bad item ends the list, and the nodes read before it are dropped with the
        // local vector.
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

// Reads the single nested node of kinds such as bold or color, whose content is one node and not a
// list.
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
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] != member.key()) continue;
            auto read = read_field(i, member.value());
            // A field that fails to read returns at once, so its error comes before any report of
            // a missing field.
            if (!read) return read;
            seen.set(i);
            break;
        }
    }
    // Missing fields are looked for in the order of `names`, not of the input: an empty ruby
    // payload reports "base" and not "text".
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen.test(i)) return missing_field(names[i]);
    }
    return {};
}

// Stores a read field into `out`, turning a failed read into the field error.
template <class T>
Result<void> store(Result<T>&& read, T& out) {
    if (!read) return Error(std::move(read.error()));
    out = std::move(*read);
    return {};
}

// Supplies the names used in payload type errors. Only the kinds with a struct payload and the two
// unit kinds can be asked for there; the rest give an empty view. A new struct or unit kind needs
// its case here.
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

// The readers of a struct kind's fields, alike in shape.
Result<std::string> string_field(json::Value& value, Path) { return read_string(value); }
// The path is handed on so that nested content follows the same rules as the node around it.
// Strings and integers have no such content and ignore it.
Result<Child> child_field(json::Value& value, Path path) { return read_child(value, path); }
Result<Nodes> nodes_field(json::Value& value, Path path) { return read_nodes(value, path); }
Result<Elements> elements_field(json::Value& value, Path path) { return read_elements(value, path); }
// A feature goes through the same reader as a kind, so it may be a plain name or an object with
// one member holding a unit.
Result<Feature> feature_field(json::Value& value, Path path) {
    return read_enum_value<Feature>(value, path, parse_feature);
}
template <class I>
Result<I> integer_field(json::Value& value, Path) {
    // Keeps T to the three types that the choice below can name; without it any further type would
    // be called "i32" in errors.
    static_assert(std::is_same_v<I, std::uint8_t> || std::is_same_v<I, std::int8_t> || std::is_same_v<I, std::int32_t>);
    return read_integer<I>(value, std::is_same_v<I, std::uint8_t>  ? "u8"
                                  : std::is_same_v<I, std::int8_t> ? "i8"
                                                                   : "i32");
}

// One field of a struct kind: its key, the member it fills and how it is read.
template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    // A plain function pointer, so a reader cannot carry state and must get all it needs from the
    // value and the path.
    Result<M> (*read)(json::Value&, Path);
};

// A struct kind's payload: every field required, each read where it comes.
template <class T, class... M>
Result<VrtIrNode> read_struct_of(json::Value& data, Path path, Field<T, M>... fields) {
    // Starts from default members. None of those defaults can survive a success, since read_fields
    // fails unless every key was seen.
    T out;
    // The keys are laid out in the order of the field pack, which is what makes the index passed
    // to the callback valid for picking a field.
    const std::array<std::string_view, sizeof...(M)> keys{fields.key...};
    auto read = read_fields(data, keys, [&](std::size_t i, json::Value& value) {
        Result<void> stored;
        std::size_t k = 0;
        ((k++ == i ? (void)(stored = store(fields.read(value, path), out.*fields.member)) : void()), ...);
        return stored;
    });
    if (!read) return Error(std::move(read.error()));
    return VrtIrNode(std::move(out));
}

// Ties a kind to the reader of its payload. read_payload looks here first, so adding an entry is
// enough to route a new struct kind.
struct StructKind {
    NodeKind kind;
    Result<VrtIrNode> (*read)(json::Value& data, Path path);
};

// The kinds whose payload is an object of named fields, and their fields.
constexpr StructKind STRUCT_KINDS[] = {
    {NodeKind::Ruby,
     [](json::Value& d, Path p) {
         // The base is a list of nodes, while the reading above it is one plain string.
         return read_struct_of(d, p, Field{"base", &node::Ruby::base, nodes_field},
                               Field{"text", &node::Ruby::text, string_field});
     }},
    {NodeKind::Color,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"color", &node::Color::color, string_field},
                               Field{"content", &node::Color::content, child_field});
     }},
    {NodeKind::BackgroundColor,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"color", &node::BackgroundColor::color, string_field},
                               Field{"content", &node::BackgroundColor::content, child_field});
     }},
    {NodeKind::Heading,
     [](json::Value& d, Path p) {
         // The level is read as unsigned 8-bit, so a negative number or one above 255 is an error.
         return read_struct_of(d, p, Field{"level", &node::Heading::level, integer_field<std::uint8_t>},
                               Field{"content", &node::Heading::content, nodes_field});
     }},
    {NodeKind::Indentation,
     [](json::Value& d, Path p) {
         // Signed, so a negative number of chars is readable. The content is a list of elements
         // with their own attributes, not of bare nodes.
         return read_struct_of(d, p, Field{"chars", &node::Indentation::chars, integer_field<std::int32_t>},
                               Field{"content", &node::Indentation::content, elements_field});
     }},
    {NodeKind::Alignment,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"align", &node::Alignment::align, string_field},
                               Field{"content", &node::Alignment::content, elements_field});
     }},
    {NodeKind::Image,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"src", &node::Image::src, string_field},
                               Field{"alt", &node::Image::alt, string_field});
     }},
    {NodeKind::Video,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"src", &node::Video::src, string_field},
                               Field{"provider", &node::Video::provider, string_field});
     }},
    {NodeKind::Block,
     [](json::Value& d, Path p) {
         // This is the one struct kind here whose nested list is keyed "children" and not
         // "content".
         return read_struct_of(d, p, Field{"feature", &node::Block::feature, feature_field},
                               Field{"children", &node::Block::children, elements_field});
     }},
    {NodeKind::Emphasis,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"style", &node::Emphasis::style, string_field},
                               Field{"content", &node::Emphasis::content, child_field});
     }},
    {NodeKind::SideLine,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"style", &node::SideLine::style, string_field},
                               Field{"content", &node::SideLine::content, child_field});
     }},
    {NodeKind::FontSize,
     [](json::Value& d, Path p) {
         // Signed 8-bit, unlike a heading's level: -128 to 127 can be read.
         return read_struct_of(d, p, Field{"level", &node::FontSize::level, integer_field<std::int8_t>},
                               Field{"content", &node::FontSize::content, child_field});
     }},
    {NodeKind::FontFamily,
     [](json::Value& d, Path p) {
         return read_struct_of(d, p, Field{"family", &node::FontFamily::family, string_field},
                               Field{"content", &node::FontFamily::content, child_field});
     }},
    {NodeKind::Table,
     [](json::Value& d, Path p) {
         // There is only one field, yet the payload is still an object; a bare list is refused
         // before this reader runs.
         return read_struct_of(d, p, Field{"content", &node::Table::content, elements_field});
     }},
};

// Answers null for kinds whose payload is a list, a string, a single node or nothing, which
// read_payload then handles itself.
const StructKind* find_struct_kind(NodeKind kind) {
    const auto found = std::ranges::find(STRUCT_KINDS, kind, &StructKind::kind);
    return found == std::end(STRUCT_KINDS) ? nullptr : found;
}

// Turns the data of a known kind into a node. Strings are moved out of `data`, so the caller must
// treat it as used up whether the read succeeds or not.
Result<VrtIrNode> read_payload(NodeKind kind, json::Value&& data, Path path) {
    // Passes a failed read on as the node's error, and otherwise lets `make` build the kind from
    // the value. This keeps each case below to one reader and one constructor.
    auto wrap = [](auto&& read, auto make) -> Result<VrtIrNode> {
        if (!read) return Error(std::move(read.error()));
        return VrtIrNode(make(std::move(*read)));
    };
    if (const StructKind* found = find_struct_kind(kind)) {
        // Struct payloads must be objects. The array form that nodes, attributes and elements
        // accept has no counterpart here.
        if (!data.is_object()) {
            return invalid_type(data, fmt::format("struct variant VrtIrNode::{}", variant_name(kind)));
        }
        return found->read(data, path);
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
            // Explicit data on a unit kind has to be null. An empty object is refused on both
            // paths, though is_unit would take it on the held one.
            if (!data.is_null()) {
                return invalid_type(data, fmt::format("unit variant VrtIrNode::{}", variant_name(kind)));
            }
            if (kind == NodeKind::PageBreak) return VrtIrNode(node::PageBreak{});
            return VrtIrNode(node::Rule{});
        // Each named kind is either in STRUCT_KINDS or has a case above. A kind added to neither
        // ends up with this error.
        default: return fail("unhandled kind");
    }
}

// Accepts a node as an object with "type" and "data" or as an array of those two in that order.
// The kind is settled before the payload is touched, so a bad kind hides any error in the data.
Result<VrtIrNode> read_node(json::Value&& value, Path path) {
    if (value.is_object()) {
        json::Value* type = nullptr;
        json::Value* data = nullptr;
        // Remembers whether "data" was met before "type", since that alone can switch the payload
        // to the held rules.
        bool data_first = false;
        for (auto member = value.begin(); member != value.end(); ++member) {
            // Only pointers are kept at this stage, because the data cannot be read until the kind
            // is known. If a key were met twice, the first would count.
            if (!type && member.key() == "type") {
                type = &member.value();
            } else if (!data && member.key() == "data") {
                data = &member.value();
                data_first = type == nullptr;
            }
            // Once both are found the remaining members are never looked at, so extra ones do no
            // harm.
            if (type && data) break;
        }
        if (!type) return missing_field("type");
        auto kind = read_kind(*type, path);
        if (!kind) return Error(std::move(kind.error()));
        // A missing "data" is fine for the two unit kinds alone. Text with an empty string, for
        // instance, must still carry it.
        if (!data) {
            if (*kind == NodeKind::PageBreak) return VrtIrNode(node::PageBreak{});
            if (*kind == NodeKind::Rule) return VrtIrNode(node::Rule{});
            return missing_field("data");
        }
        // With {"data": ..., "type": ...} the payload is read as Held, and so is everything nested
        // in it. Nothing turns a held path back to Direct.
        return read_payload(*kind, std::move(*data), data_first ? Path::Held : path);
    }
    if (value.is_array()) {
        const auto count = value.size();
        if (count == 0) return fail("invalid length 0, expected adjacently tagged enum VrtIrNode");
        // The kind is checked before the length is found too short, so an array holding only an
        // unknown name reports the name.
        auto kind = read_variant_identifier(value[0], path);
        if (!kind) return Error(std::move(kind.error()));
        if (count == 1) return fail("invalid length 1, expected adjacently tagged enum VrtIrNode");
        auto node = read_payload(*kind, std::move(value[1]), path);
        if (!node) return node;
        // Surplus items are reported only after the payload has been read, so an error inside the
        // payload takes precedence over the length.
        if (count > 2) return too_many_items(count, path);
        return node;
    }
    return invalid_type(value, "adjacently tagged enum VrtIrNode");
}

// Requires text even where the JSON holds the raw bytes as a list; the accepted spellings are
// those of parse_uuid_text.
Result<util::Uuid> read_id(const json::Value& value) {
    if (!value.is_string()) return invalid_type(value, "a formatted UUID string");
    return parse_uuid_text(value.get_ref<const std::string&>());
}

// Reads a flat map from names to strings. A single number, null or nested value fails the whole
// map, and the entries come out sorted by name because of std::map.
Result<std::map<std::string, std::string>> read_extra(json::Value& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    std::map<std::string, std::string> out;
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (!member.value().is_string()) return invalid_type(member.value(), "a string");
        out.insert_or_assign(member.key(), std::move(member.value().get_ref<std::string&>()));
    }
    return out;
}

// Reads attributes from an object or from an array of id and extra. The id is required in both
// forms, and a missing extra leaves the map empty.
Result<VrtIrAttributes> read_attributes(json::Value&& value, Path path) {
    VrtIrAttributes out;
    if (value.is_object()) {
        // Needed because out.id is a plain value and cannot show by itself whether it was read.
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
        if (!has_id) return missing_field("id");
        return out;
    }
    if (value.is_array()) {
        const auto count = value.size();
        if (count == 0) return fail("invalid length 0, expected struct VrtIrAttributes with 2 elements");
        auto id = read_id(value[0]);
        if (!id) return Error(std::move(id.error()));
        out.id = *id;
        // An array with the id alone is complete, so the second item is read only when present.
        // This differs from nodes and elements, where one item is too short.
        if (count >= 2) {
            auto extra = read_extra(value[1]);
            if (!extra) return Error(std::move(extra.error()));
            out.extra = std::move(*extra);
        }
        // As with nodes, the length is judged last, after errors in the id or the extra map have
        // had their turn.
        if (count > 2) return too_many_items(count, path);
        return out;
    }
    return invalid_type(value, "struct VrtIrAttributes");
}

Result<VrtIrElement> read_element(json::Value&& value, Path path) {
    if (value.is_object()) {
        // Both parts are held as optionals because the members may come in either order and
        // absence means something different for each.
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
        // The node is the only required member; other unknown members have been passed over.
        if (!node) return missing_field("node");
        // Without attributes the element gets a new id, so reading the same text twice gives two
        // elements that are not equal. Callers that need stable ids must supply them.
        return VrtIrElement{attributes ? std::move(*attributes) : VrtIrAttributes::fresh(), std::move(*node)};
    }
    if (value.is_array()) {
        constexpr std::string_view short_text = "invalid length 1, expected struct VrtIrElement with 2 elements";
        const auto count = value.size();
        if (count == 0) return fail(std::string(short_text));
        // The array form has no default for attributes: the first item is read as such and must
        // hold an id.
        auto attributes = read_attributes(std::move(value[0]), path);
        if (!attributes) return Error(std::move(attributes.error()));
        // Checked after the attributes, so a one-item array with a bad id reports the id.
        if (count == 1) return fail(std::string(short_text));
        auto node = read_node(std::move(value[1]), path);
        if (!node) return Error(std::move(node.error()));
        if (count > 2) return too_many_items(count, path);
        return VrtIrElement{std::move(*attributes), std::move(*node)};
    }
    return invalid_type(value, "struct VrtIrElement");
}

// Builds the JSON value the tree writer's calls describe.
class ValueBuilder {
public:
    // Opening places an empty container into its parent first, and later calls fill it where it
    // lies.
    void begin_object() { open(json::Value::object()); }
    // Popping is all that closing takes, because the container is already inside its parent. An
    // end without a matching begin would pop an empty stack.
    void end_object() { open_.pop_back(); }
    void begin_array() { open(json::Value::array()); }
    void end_array() { open_.pop_back(); }
    // The name is only remembered here and is used by the next value placed in an object, so each
    // member needs its key call right before its value.
    void key(std::string_view name) { key_ = name; }
    void string(std::string_view text) { place(std::string(text)); }
    void integer(std::int64_t n) { place(n); }
    void unsigned_integer(std::uint64_t n) { place(n); }

    // Moves the tree out, so this is to be called once, after the last container was closed.
    json::Value take() { return std::move(result_); }

private:
    // Puts the value where the calls stand and answers where it now lives. Only the innermost
    // open container grows, so the pointers to the ones around it stay valid.
    json::Value* place(json::Value value) {
        // With nothing open the value is the outermost one and becomes the result itself.
        if (open_.empty()) {
            result_ = std::move(value);
            return &result_;
        }
        json::Value& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        // Assigning through the key means a name written twice in one object keeps the later
        // value.
        return &(container[key_] = std::move(value));
    }
    // The pointer pushed is to the stored container and not to the argument, which has been moved
    // away by then.
    void open(json::Value container) { open_.push_back(place(std::move(container))); }

    json::Value result_;
    // Outermost first, innermost last; the pointers lead into result_, so the builder must not be
    // copied or moved while any are held.
    std::vector<json::Value*> open_;
    std::string key_;
};

// A pretty writer whose text goes on in chunks: emptied into `spill` once it has grown past
// `chunk` bytes at the end of a string (where the long parts grow).
class ChunkedWriter {
public:
    // `text` has to be the string that `out` appends to, since its size decides when to spill. All
    // but the chunk size are kept by reference and must outlive this writer.
    ChunkedWriter(json::PrettyWriter& out, std::string& text, std::size_t chunk,
                  const std::function<void(std::string_view)>& spill)
        : out_(out), text_(text), chunk_(chunk), spill_(spill) {}
    void begin_object() { out_.begin_object(); }
    void end_object() { out_.end_object(); }
    void begin_array() { out_.begin_array(); }
    void end_array() { out_.end_array(); }
    void key(std::string_view name) { out_.key(name); }
    void string(std::string_view text) {
        out_.string(text);
        // The size is looked at only after a string, so `text` can pass the chunk size by the
        // length of that string and the punctuation before it. What stays below the limit is left
        // in `text` for the caller to send on.
        if (text_.size() < chunk_) return;
        // The view handed over points into `text`, which is cleared right after, so `spill` has to
        // use or copy the bytes before it returns.
        spill_(text_);
        text_.clear();
    }
    void integer(std::int64_t n) { out_.integer(n); }
    void unsigned_integer(std::uint64_t n) { out_.unsigned_integer(n); }

private:
    json::PrettyWriter& out_;
    std::string& text_;
    std::size_t chunk_;
    const std::function<void(std::string_view)>& spill_;
};

// Counts the bytes of the texts and names the tree writer's calls carry.
class TextBytes {
public:
    void begin_object() {}
    void end_object() {}
    void begin_array() {}
    void end_array() {}
    // Counts the plain bytes, without quotes, escapes, punctuation, indentation or numbers. A text
    // node "ab" gives 14: "type" 4, "text" 4, "data" 4 and "ab" 2.
    void key(std::string_view name) { bytes_ += name.size(); }
    void string(std::string_view text) { bytes_ += text.size(); }
    void integer(std::int64_t) {}
    void unsigned_integer(std::uint64_t) {}
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// The one description of the canonical JSON form, written to a sink: the value builder above,
// a json::PrettyWriter or one of the two sinks above.
template <class Sink>
class TreeWriter {
public:
    // The sink is the only state, so any number of these writers can carry on the same output one
    // after another.
    explicit TreeWriter(Sink& sink) : sink_(sink) {}

    // {"type": name, "data": payload}; the unit kinds carry no "data".
    void node(const VrtIrNode& n) {
        begin_node(n.kind());
        std::visit(
            [this](const auto& kind_value) {
                using Kind = std::remove_cvref_t<decltype(kind_value)>;
                // Decided at compile time because the two unit kinds have no data overload; an
                // ordinary `if` would not compile for them.
                if constexpr (!std::is_same_v<Kind, node::PageBreak> && !std::is_same_v<Kind, node::Rule>) {
                    sink_.key("data");
                    data(kind_value);
                }
            },
            n.value());
        sink_.end_object();
    }

    // Writes a root node straight from a list, without building a node::Root or giving it
    // attributes. The calls are the same as for a root passed to node().
    void root(const Elements& elements) {
        begin_root();
        for (const auto& e : elements) element(e);
        end_root();
    }
    // Leaves the node object and its array open, so the caller can write the elements one at a
    // time and then call end_root.
    void begin_root() {
        begin_node(NodeKind::Root);
        sink_.key("data");
        sink_.begin_array();
    }
    void end_root() {
        sink_.end_array();
        sink_.end_object();
    }

    void element(const VrtIrElement& e) {
        begin_element(e);
        node(e.node);
        sink_.end_object();
    }

    // A block written up to its content's opening, and from its end: its content comes between.
    void begin_block(const VrtIrElement& e) {
        begin_element(e);
        begin_node(e.node.kind());
        sink_.key("data");
        // Each branch opens the payload just as the matching data() overload below does, and the
        // names and order must stay the same in both. A box and a warichu need no branch, because
        // their data is the bare list opened at the end.
        std::visit(
            [this](const auto& block) {
                using Kind = std::remove_cvref_t<decltype(block)>;
                if constexpr (std::is_same_v<Kind, node::Indentation>) {
                    sink_.begin_object();
                    scalar_member("chars", std::int64_t{block.chars});
                    sink_.key("content");
                } else if constexpr (std::is_same_v<Kind, node::Alignment>) {
                    sink_.begin_object();
                    scalar_member("align", block.align);
                    sink_.key("content");
                } else if constexpr (std::is_same_v<Kind, node::Table>) {
                    sink_.begin_object();
                    sink_.key("content");
                }
            },
            e.node.value());
        // From here the caller writes the items and then calls end_block with the same block. Only
        // indentation, alignment, table, box and warichu fit this pair; another kind would get its
        // object or its list wrong.
        sink_.begin_array();
    }
    void end_block(const VrtIrElement& e) {
        sink_.end_array();
        // A box's and a warichu's data is its list; the others' an object holding it.
        if (e.node.kind() != NodeKind::Box && e.node.kind() != NodeKind::Warichu) sink_.end_object();
        // Two objects are still open at this point, the node and then the element around it, both
        // opened by begin_block.
        sink_.end_object();
        sink_.end_object();
    }

    void attributes(const VrtIrAttributes& a) {
        sink_.begin_object();
        sink_.key("id");
        // Kept in a local because the view made from it on the next line needs the characters to
        // stay alive.
        const auto id = a.id.text();
        sink_.string(std::string_view(id.data(), id.size()));
        // Written even when there is nothing in it, so output always has both members although the
        // reader would do without this one.
        sink_.key("extra");
        sink_.begin_object();
        for (const auto& [name, text] : a.extra) {
            sink_.key(name);
            sink_.string(text);
        }
        sink_.end_object();
        sink_.end_object();
    }

private:
    // Stops right after the "node" key. The caller must write one node and then close the object.
    void begin_element(const VrtIrElement& e) {
        sink_.begin_object();
        sink_.key("attributes");
        attributes(e.attributes);
        sink_.key("node");
    }

    // Leaves the object open so that "data" can follow or, for the unit kinds, be left out.
    // Writing "type" first also means that reading the result in this order stays on the direct
    // path.
    void begin_node(NodeKind kind) {
        sink_.begin_object();
        sink_.key("type");
        sink_.string(kind_name(kind));
    }

    // These overloads let one list function serve both lists of nodes and lists of elements.
    void item(const VrtIrNode& n) { node(n); }
    void item(const VrtIrElement& e) { element(e); }
    template <class Item>
    void list(const std::vector<Item>& items) {
        sink_.begin_array();
        for (const auto& i : items) item(i);
        sink_.end_array();
    }

    // Callers widen small integers to 64 bits themselves, because an int8_t or int32_t would
    // convert equally well to either integer overload and the call would be ambiguous.
    void scalar(std::string_view text) { sink_.string(text); }
    void scalar(std::int64_t n) { sink_.integer(n); }
    void scalar(std::uint64_t n) { sink_.unsigned_integer(n); }
    template <class Scalar>
    void scalar_member(std::string_view name, const Scalar& value) {
        sink_.key(name);
        scalar(value);
    }
    template <class Content>
    void content_member(std::string_view name, const Content& content) {
        sink_.key(name);
        // A child is a single node behind a pointer and is written as an object; any other content
        // is a vector and becomes an array.
        if constexpr (std::is_same_v<Content, Child>)
            node(*content);
        else
            list(content);
    }
    // A struct payload of a scalar member and a content member.
    template <class Scalar, class Content>
    void pair(std::string_view scalar_name, const Scalar& value, std::string_view content_name,
              const Content& content) {
        // The scalar always comes before the content, so this helper serves only the kinds with
        // that order.
        sink_.begin_object();
        scalar_member(scalar_name, value);
        content_member(content_name, content);
        sink_.end_object();
    }

    void data(const node::Root& n) { list(n.elements); }
    void data(const node::Paragraph& n) { list(n.nodes); }
    void data(const node::Text& n) { sink_.string(n.text); }
    void data(const node::Ruby& n) {
        // Written out by hand because the base, which is the content, comes before the text, the
        // reverse of what pair gives.
        sink_.begin_object();
        content_member("base", n.base);
        scalar_member("text", n.text);
        sink_.end_object();
    }
    void data(const node::Bold& n) { node(*n.content); }
    void data(const node::Italic& n) { node(*n.content); }
    void data(const node::Underline& n) { node(*n.content); }
    void data(const node::Color& n) { pair("color", n.color, "content", n.content); }
    void data(const node::BackgroundColor& n) { pair("color", n.color, "content", n.content); }
    void data(const node::Note& n) { sink_.string(n.text); }
    // Unsigned here and signed for chars and the font size level, in line with the integer types
    // their readers use.
    void data(const node::Heading& n) { pair("level", std::uint64_t{n.level}, "content", n.content); }
    void data(const node::Indentation& n) { pair("chars", std::int64_t{n.chars}, "content", n.content); }
    void data(const node::Gaiji& n) { sink_.string(n.text); }
    void data(const node::Kaeriten& n) { sink_.string(n.text); }
    void data(const node::Alignment& n) { pair("align", n.align, "content", n.content); }
    void data(const node::Warichu& n) { list(n.nodes); }
    void data(const node::Image& n) {
        sink_.begin_object();
        scalar_member("src", n.src);
        scalar_member("alt", n.alt);
        sink_.end_object();
    }
    void data(const node::Video& n) {
        sink_.begin_object();
        scalar_member("src", n.src);
        scalar_member("provider", n.provider);
        sink_.end_object();
    }
    // The feature is written as its plain name, which is the first of the two forms feature_field
    // can read.
    void data(const node::Block& n) { pair("feature", feature_name(n.feature), "children", n.children); }
    void data(const node::Emphasis& n) { pair("style", n.style, "content", n.content); }
    void data(const node::SideLine& n) { pair("style", n.style, "content", n.content); }
    void data(const node::FontSize& n) { pair("level", std::int64_t{n.level}, "content", n.content); }
    void data(const node::FontFamily& n) { pair("family", n.family, "content", n.content); }
    void data(const node::Table& n) {
        // The object around the single list is needed, since the reader refuses a table whose data
        // is a bare array.
        sink_.begin_object();
        content_member("content", n.content);
        sink_.end_object();
    }
    void data(const node::Box& n) { list(n.elements); }

    Sink& sink_;
};

// Runs one TreeWriter call into a value instead of text. `write` takes the writer as a generic
// argument and must leave every container closed before the result is taken.
template <class Write>
json::Value build_value(Write write) {
    ValueBuilder builder;
    TreeWriter<ValueBuilder> writer(builder);
    write(writer);
    return builder.take();
}

}  // namespace

// There is no bounds check, so `kind` must be one of the declared kinds and not a number cast
// without a test.
std::string_view kind_name(NodeKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }

// Matches the exact spelling, case included, by a walk through the list. An unknown name gives no
// value, and the readers turn that into their own error text.
std::optional<NodeKind> kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < NODE_KIND_COUNT; ++i) {
        if (KIND_NAMES[i] == name) return static_cast<NodeKind>(i);
    }
    return std::nullopt;
}

json::Value VrtIrNode::to_json_value() const {
    return build_value([this](auto& writer) { writer.node(*this); });
}

// Takes the value by value because reading moves strings out of it; a caller that still needs the
// JSON passes a copy.
Result<VrtIrNode> VrtIrNode::from_json_value(json::Value value) { return read_node(std::move(value), Path::Direct); }

// For values that were buffered before their kind was known: numeric kinds and empty objects as
// units are accepted all the way down.
Result<VrtIrNode> VrtIrNode::from_held(json::Value value) { return read_node(std::move(value), Path::Held); }

// Skips the type lookup for a caller that already has the kind. The payload is only the "data"
// part, and for a page break or rule it must be null.
Result<VrtIrNode> VrtIrNode::payload_from_held(NodeKind kind, json::Value payload) {
    return read_payload(kind, std::move(payload), Path::Held);
}

// Makes a new time-ordered id on each call and an empty extra map, so attributes made this way are
// not expected to compare equal.
VrtIrAttributes VrtIrAttributes::fresh() { return VrtIrAttributes{util::new_uuid_v7(), {}}; }

json::Value VrtIrAttributes::to_json_value() const {
    return build_value([this](auto& writer) { writer.attributes(*this); });
}

Result<VrtIrAttributes> VrtIrAttributes::from_json_value(json::Value value) {
    return read_attributes(std::move(value), Path::Direct);
}

Result<VrtIrAttributes> VrtIrAttributes::from_held(json::Value value) {
    return read_attributes(std::move(value), Path::Held);
}

// The node is taken by value and moved in, so a caller that moves its argument avoids copying the
// tree below it.
VrtIrElement VrtIrElement::create(VrtIrNode node) { return VrtIrElement{VrtIrAttributes::fresh(), std::move(node)}; }

json::Value VrtIrElement::to_json_value() const {
    return build_value([this](auto& writer) { writer.element(*this); });
}

Result<VrtIrElement> VrtIrElement::from_json_value(json::Value value) {
    return read_element(std::move(value), Path::Direct);
}

Result<VrtIrElement> VrtIrElement::from_held(json::Value value) { return read_element(std::move(value), Path::Held); }

void write_json(json::PrettyWriter& out, const VrtIrNode& node) { TreeWriter(out).node(node); }

void write_json(json::PrettyWriter& out, const VrtIrElement& element) { TreeWriter(out).element(element); }

void write_root_json(json::PrettyWriter& out, const Elements& elements) { TreeWriter(out).root(elements); }

// The temporary writer may vanish between this call and the end call, because which containers are
// open is known to `out` and not to the writer. The same `out` must therefore be used for both.
void begin_root_json(json::PrettyWriter& out) { TreeWriter(out).begin_root(); }

void end_root_json(json::PrettyWriter& out) { TreeWriter(out).end_root(); }

// Writes the attributes, the type and any scalar of the block, but none of its own content; items
// already stored in it are ignored.
void begin_block_json(json::PrettyWriter& out, const VrtIrElement& block) { TreeWriter(out).begin_block(block); }

// Needs the block's kind to know how many objects to close, so it must get the block that was
// begun, or one of the same kind.
void end_block_json(json::PrettyWriter& out, const VrtIrElement& block) { TreeWriter(out).end_block(block); }

// Gives direct access to a block's list of elements so that it can be changed in place. The
// pointer leads into `node` and is good only while that node lives and keeps its kind.
Elements* block_elements(VrtIrNode& node) {
    return std::visit(
        [](auto& value) -> Elements* {
            using Kind = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Kind, node::Indentation> || std::is_same_v<Kind, node::Alignment> ||
                          std::is_same_v<Kind, node::Table>) {
                return &value.content;
            } else if constexpr (std::is_same_v<Kind, node::Box>) {
                return &value.elements;
            } else {
                // Also the answer for a warichu, which holds nodes and not elements, and for root
                // and block, though those two do hold elements. Callers have to test for null.
                return nullptr;
            }
        },
        node.value());
}

// Writes the same text as the plain form but lets `spill` take it away in parts, so a large
// element need not be in memory as one string. On return `text` may still hold the tail, which the
// caller must pass on.
void write_json(json::PrettyWriter& out, std::string& text, const VrtIrElement& element, std::size_t chunk,
                const std::function<void(std::string_view)>& spill) {
    ChunkedWriter chunked(out, text, chunk, spill);
    TreeWriter(chunked).element(element);
}

void write_json(json::PrettyWriter& out, std::string& text, const VrtIrNode& node, std::size_t chunk,
                const std::function<void(std::string_view)>& spill) {
    // The chunked writer lasts for this call only, so the references it keeps to the arguments
    // stay valid throughout.
    ChunkedWriter chunked(out, text, chunk, spill);
    TreeWriter(chunked).node(node);
}

// Walks the same tree as the writers without producing output. The sum includes the keys, the kind
// names and the id, so even an element without any text gives more than zero; it is a lower bound
// for the printed size.
std::size_t text_bytes(const VrtIrElement& element) {
    TextBytes count;
    TreeWriter(count).element(element);
    return count.bytes();
}

// Counts the node alone, without the attributes that the element form adds: a page break gives 14,
// from "type" 4 and "page_break" 10.
std::size_t text_bytes(const VrtIrNode& node) {
    TextBytes count;
    TreeWriter(count).node(node);
    return count.bytes();
}

}  // namespace model::vrt_ir
