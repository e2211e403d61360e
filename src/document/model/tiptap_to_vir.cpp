// Editor document -> stored representation.
#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "model/uuid_text.hpp"
#include "util/siphash.hpp"

namespace model::tiptap {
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

const json::Value* attrs_of(const json::Value& entry) {
    if (!entry.is_object()) return nullptr;
    auto attrs = entry.find("attrs");
    return attrs == entry.end() ? nullptr : &*attrs;
}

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

bool true_member(const json::Value* object, std::string_view key) {
    const auto* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Levels of the stored JSON: the root object is level 1, its element list 2,
// its elements 3. An element at level E has its node at E + 1 and its
// attributes' "extra" at E + 2, so it reaches E + max(2, depth of its node).
constexpr std::size_t TOP_ELEMENT_LEVEL = 3;

// A colour or family of a mark: the empty text only where the mark says that it
// stands for a wrapper all the same.
std::optional<std::string> named(const json::Value* attrs, std::string_view key) {
    auto name = string_member(attrs, key);
    if (!name || (name->empty() && !true_member(attrs, "emptyWrapper"))) return std::nullopt;
    return name;
}

// An image of the editor's attributes.
node::Image image_of(const json::Value* attrs) {
    return node::Image{string_member(attrs, "assetId").value_or(""), string_member(attrs, "alt").value_or("")};
}

// One mark as the wrapper it becomes.
struct Wrap {
    NodeKind kind;
    std::string text;  // colour, style or family
    std::int8_t level = 0;
    const json::Value* attrs = nullptr;  // a box's, for the id of its element
};

std::optional<Wrap> wrap_of(const json::Value& mark) {
    const std::string type = type_of(mark);
    const json::Value* attrs = attrs_of(mark);
    if (type == "ruby") return std::nullopt;
    if (type == "bold") return Wrap{NodeKind::Bold, {}};
    if (type == "italic") return Wrap{NodeKind::Italic, {}};
    if (type == "underline") return Wrap{NodeKind::Underline, {}};
    if (type == "color" || type == "background_color") {
        auto color = named(attrs, "color");
        if (!color) return std::nullopt;
        return Wrap{type == "color" ? NodeKind::Color : NodeKind::BackgroundColor, std::move(*color)};
    }
    if (type == "emphasis") return Wrap{NodeKind::Emphasis, string_member(attrs, "value").value_or("・")};
    if (type == "side_line") return Wrap{NodeKind::SideLine, string_member(attrs, "style").value_or("line")};
    if (type == "font_size") {
        // Bounded on the full value: 256 is large, not 0.
        auto level = bounded_integer(member(attrs, "level"), -3, 3);
        auto stored = bounded_integer(member(attrs, "storedLevel"), std::numeric_limits<std::int8_t>::min(),
                                      std::numeric_limits<std::int8_t>::max());
        // The stored level stands while the level shown is the one it was shown as.
        if (stored && std::clamp<std::int64_t>(*stored, -3, 3) == level.value_or(0)) {
            level = stored;
        } else if (!level || *level == 0) {
            return std::nullopt;
        }
        return Wrap{NodeKind::FontSize, {}, static_cast<std::int8_t>(*level)};
    }
    if (type == "font_family") {
        auto family = named(attrs, "family");
        if (!family) return std::nullopt;
        return Wrap{NodeKind::FontFamily, std::move(*family)};
    }
    if (type == "box") return Wrap{NodeKind::Box, {}, 0, attrs};
    warn(fmt::format("[tiptap_adapter] Unsupported Tiptap mark dropped: type={}", type));
    return std::nullopt;
}

// The depth of a wrapper around a node `inner` levels deep: its own object,
// the payload object of a struct kind; a box adds its element list and the
// element.
std::size_t wrapped_depth(NodeKind kind, std::size_t inner) {
    switch (kind) {
        case NodeKind::Bold:
        case NodeKind::Italic:
        case NodeKind::Underline: return inner + 1;
        case NodeKind::Box: return 3 + std::max<std::size_t>(2, inner);
        default: return inner + 2;
    }
}

VrtIrNode wrapped(VrtIrNode inner, Wrap&& wrap) {
    Child content(std::move(inner));
    switch (wrap.kind) {
        case NodeKind::Bold: return node::Bold{std::move(content)};
        case NodeKind::Italic: return node::Italic{std::move(content)};
        case NodeKind::Underline: return node::Underline{std::move(content)};
        case NodeKind::Color: return node::Color{std::move(wrap.text), std::move(content)};
        case NodeKind::BackgroundColor: return node::BackgroundColor{std::move(wrap.text), std::move(content)};
        case NodeKind::Emphasis: return node::Emphasis{std::move(wrap.text), std::move(content)};
        case NodeKind::SideLine: return node::SideLine{std::move(wrap.text), std::move(content)};
        case NodeKind::FontSize: return node::FontSize{wrap.level, std::move(content)};
        // A box gathers the runs it spans; it is built where they are grouped.
        default: return node::FontFamily{std::move(wrap.text), std::move(content)};
    }
}

bool same_wrap(const Wrap& a, const Wrap& b) { return a.kind == b.kind && a.text == b.text && a.level == b.level; }

// One inline entry read: the node it stands for once its marks, outermost
// first, wrap `leaf`. A node of the run standing at level L reaches L - 1 + depth.
struct Run {
    std::vector<Wrap> wraps;
    VrtIrNode leaf;
    std::size_t depth = 1;
};

// The first box among a run's wrappers from `from` on.
std::optional<std::size_t> box_at(const Run& run, std::size_t from) {
    for (std::size_t i = from; i < run.wraps.size(); ++i) {
        if (run.wraps[i].kind == NodeKind::Box) return i;
    }
    return std::nullopt;
}

// Whether `next` stands in the box `first` has at `box`: a box there too, under
// the same wrappers from `from`.
bool in_same_box(const Run& first, const Run& next, std::size_t from, std::size_t box) {
    if (next.wraps.size() <= box || next.wraps[box].kind != NodeKind::Box) return false;
    return std::equal(first.wraps.begin() + static_cast<std::ptrdiff_t>(from),
                      first.wraps.begin() + static_cast<std::ptrdiff_t>(box),
                      next.wraps.begin() + static_cast<std::ptrdiff_t>(from), same_wrap);
}

// The end of the runs from `begin` that make one node at wrapper `from`: the
// runs of one box, or the one run.
std::size_t group_end(const std::vector<Run>& runs, std::size_t begin, std::size_t end, std::size_t from) {
    std::size_t next = begin + 1;
    if (auto box = box_at(runs[begin], from)) {
        while (next < end && in_same_box(runs[begin], runs[next], from, *box)) ++next;
    }
    return next;
}

std::optional<std::string> box_id(const Wrap& box) { return string_member(box.attrs, "id"); }

Nodes assembled(std::vector<Run>& runs, std::size_t begin, std::size_t end, std::size_t from);

// The node of runs [begin, end) from wrapper `from` on. Under a box, the runs
// whose marks name one id make that element; one run of them more than one
// node gives as many elements, each id made unique once the document is read.
VrtIrNode group_node(std::vector<Run>& runs, std::size_t begin, std::size_t end, std::size_t from) {
    Run& first = runs[begin];
    const auto box = box_at(first, from);
    VrtIrNode built;
    if (box) {
        node::Box boxed;
        for (std::size_t i = begin; i < end;) {
            const auto id = box_id(runs[i].wraps[*box]);
            std::size_t next = i + 1;
            while (next < end && box_id(runs[next].wraps[*box]) == id) ++next;
            for (auto& node : assembled(runs, i, next, *box + 1)) {
                boxed.elements.push_back(element_with_tiptap_id(std::move(node), runs[i].wraps[*box].attrs));
            }
            i = next;
        }
        built = std::move(boxed);
    } else {
        built = std::move(first.leaf);
    }
    for (std::size_t i = box.value_or(first.wraps.size()); i > from; --i) {
        built = wrapped(std::move(built), std::move(first.wraps[i - 1]));
    }
    return built;
}

Nodes assembled(std::vector<Run>& runs, std::size_t begin, std::size_t end, std::size_t from) {
    Nodes out;
    for (std::size_t i = begin; i < end;) {
        const std::size_t next = group_end(runs, i, end, from);
        out.push_back(group_node(runs, i, next, from));
        i = next;
    }
    return out;
}

std::size_t node_count(const std::vector<Run>& runs) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < runs.size(); i = group_end(runs, i, runs.size(), 0)) ++count;
    return count;
}

// Stored nodes that a ruby or a warichu carried through the editor, with the
// depth of their list in stored form.
struct KeptNodes {
    Nodes nodes;
    std::size_t depth;
};

// Used again only while the editor still shows their text unchanged.
std::optional<KeptNodes> kept_nodes(const json::Value* stored, std::string_view shown) {
    if (!stored || !stored->is_array()) return std::nullopt;
    KeptNodes out{{}, 0};
    json::Value written = json::Value::array();
    for (const auto& item : *stored) {
        auto node = VrtIrNode::from_json_value(item);
        if (!node) {
            warn(fmt::format("[tiptap_adapter] Unreadable kept nodes dropped: {}", node.error()));
            return std::nullopt;
        }
        written.push_back(node->to_json_value());
        out.nodes.push_back(std::move(*node));
    }
    if (shown_text(out.nodes) != shown) return std::nullopt;
    out.depth = json_depth(written);
    return out;
}

std::optional<VrtIrNode> video_to_vir(const json::Value* attrs) {
    if (!attrs) {
        warn("[tiptap_adapter] video missing attrs");
        return std::nullopt;
    }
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
    auto provider = string_member(attrs, "storedProvider");
    if (!provider || *provider == "youtube") provider = "local";
    return node::Video{std::move(*asset), std::move(*provider)};
}

// The containers a block stands in, outermost first.
struct Step {
    const json::Value* descriptor;
    NodeKind kind;
};

std::optional<NodeKind> container_kind(std::string_view type) {
    auto kind = kind_from_name(type);
    switch (kind.value_or(NodeKind::Text)) {
        case NodeKind::Root:
        case NodeKind::Box:
        case NodeKind::Indentation:
        case NodeKind::Alignment:
        case NodeKind::Block:
        case NodeKind::Table: return kind;
        default: return std::nullopt;
    }
}

// The editor's own alignment attribute ("textAlign", which the catalog's
// alignment actions set) as the container it means; none for "left".
const json::Value* text_align_container(const json::Value* attrs) {
    static const json::Value RIGHT = json::Value::object({{"type", "alignment"}, {"align", "right"}});
    static const json::Value CENTER = json::Value::object({{"type", "alignment"}, {"align", "center"}});
    const auto align = string_member(attrs, "textAlign");
    if (align == "right") return &RIGHT;
    if (align == "center") return &CENTER;
    return nullptr;
}

std::vector<Step> containers_of(const json::Value* attrs) {
    std::vector<Step> out;
    const json::Value* containers = member(attrs, "containers");
    if (containers && containers->is_array()) {
        for (const auto& descriptor : *containers) {
            const std::string type = type_of(descriptor);
            if (auto kind = container_kind(type)) {
                out.push_back({&descriptor, *kind});
            } else {
                warn(fmt::format("[tiptap_adapter] Unsupported Tiptap container dropped: type={}", type));
            }
        }
    }
    // A block that names no alignment stands in the one its "textAlign" means.
    const bool aligned =
        std::any_of(out.begin(), out.end(), [](const Step& s) { return s.kind == NodeKind::Alignment; });
    if (const json::Value* alignment = text_align_container(attrs); alignment && !aligned) {
        out.push_back({alignment, NodeKind::Alignment});
    }
    return out;
}

// How many levels below a container's node its elements stand.
std::size_t element_offset(NodeKind kind) { return kind == NodeKind::Root || kind == NodeKind::Box ? 2 : 3; }

VrtIrNode empty_container(const Step& step) {
    const json::Value* d = step.descriptor;
    switch (step.kind) {
        case NodeKind::Root: return node::Root{};
        case NodeKind::Box: return node::Box{};
        case NodeKind::Indentation: {
            auto chars = bounded_integer(member(d, "chars"), std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max());
            return node::Indentation{static_cast<std::int32_t>(chars.value_or(0)), {}};
        }
        case NodeKind::Alignment: return node::Alignment{string_member(d, "align").value_or(""), {}};
        case NodeKind::Block: {
            auto feature = feature_from_name(string_member(d, "feature").value_or(""));
            return node::Block{feature.value_or(Feature::Body), {}};
        }
        default: return node::Table{};
    }
}

Elements& children_of(VrtIrNode& container) {
    return std::visit(
        [](auto& n) -> Elements& {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box>) {
                return n.elements;
            } else if constexpr (std::is_same_v<T, node::Block>) {
                return n.children;
            } else if constexpr (requires { n.content.front().attributes; }) {
                return n.content;
            } else {
                throw std::logic_error("not a container");
            }
        },
        container.value());
}

// The id the `n`-th repeat of `id` in a document takes: its time and version
// kept, the rest a digest of the id and `n`, so that saving the same document
// again gives the same ids.
util::Uuid repeated_id(const util::Uuid& id, std::uint64_t n) {
    std::string bytes(id.bytes.begin(), id.bytes.end());
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>((n >> shift) & 0xFF));
    const std::uint64_t digests[] = {util::siphash24({0, 0}, bytes), util::siphash24({1, 0}, bytes)};
    util::Uuid out = id;
    for (std::size_t i = 6; i < out.bytes.size(); ++i) {
        out.bytes[i] = static_cast<std::uint8_t>(digests[i / 8] >> (8 * (i % 8)));
    }
    out.bytes[6] = static_cast<std::uint8_t>(0x70 | (out.bytes[6] & 0x0F));
    out.bytes[8] = static_cast<std::uint8_t>(0x80 | (out.bytes[8] & 0x3F));
    return out;
}

// Gives every element of a document an id no other element has: the first in
// document order keeps it. Repeats come from the editor: one box mark over
// several runs, a block or a boxed word pasted with its id.
class IdsOnce {
public:
    void claim(VrtIrNode& node) {
        std::visit(
            [&](auto& n) {
                if constexpr (requires { n.elements; }) claim(n.elements);
                if constexpr (requires { n.children; }) claim(n.children);
                if constexpr (requires { n.nodes; }) claim(n.nodes);
                if constexpr (requires { n.base; }) claim(n.base);
                if constexpr (requires { n.content->kind(); }) {
                    claim(*n.content);
                } else if constexpr (requires { n.content; }) {
                    claim(n.content);
                }
            },
            node.value());
    }

private:
    std::set<util::Uuid> seen_;

    void claim(Nodes& nodes) {
        for (auto& node : nodes) claim(node);
    }
    void claim(Elements& elements) {
        for (auto& element : elements) {
            const util::Uuid id = element.attributes.id;
            for (std::uint64_t n = 1; !seen_.insert(element.attributes.id).second; ++n) {
                element.attributes.id = repeated_id(id, n);
            }
            claim(element.node);
        }
    }
};

// Builds the root one block at a time. What would nest deeper than a node
// file may is measured, never built, and refuses the whole document.
class DocReader {
public:
    Result<VrtIrNode> read(const json::Value& blocks) {
        for (const auto& entry : blocks) read_block(entry);
        while (!open_.empty()) close_innermost();
        if (too_deep_ > 0) return std::unexpected(too_deep_message(too_deep_));
        VrtIrNode root = node::Root{std::move(top_)};
        IdsOnce().claim(root);
        return root;
    }

private:
    struct Open {
        const json::Value* descriptor;
        VrtIrElement element;
    };

    Elements top_;
    std::vector<Open> open_;    // the containers of the last block, outermost first
    std::size_t too_deep_ = 0;  // the deepest level refused

    bool fits(std::size_t deepest) {
        if (deepest <= MAX_CONTENT_DEPTH) return true;
        too_deep_ = std::max(too_deep_, deepest);
        return false;
    }

    void read_block(const json::Value& entry) {
        const json::Value* attrs = attrs_of(entry);
        const std::vector<Step> steps = containers_of(attrs);
        std::size_t level = TOP_ELEMENT_LEVEL;
        for (const auto& step : steps) level += 1 + element_offset(step.kind);
        const json::Value* content = array_member(entry, "content");
        if (!steps.empty() && true_member(attrs, "emptyContainer") && (!content || content->empty())) {
            // An empty container reaches as deep as its own element list.
            if (fits(level - 1)) enter(steps);
            return;
        }
        auto node = block_to_vir(type_of(entry), entry, attrs, level);
        if (!node) return;
        enter(steps);
        innermost().push_back(element_with_tiptap_id(std::move(*node), attrs));
    }

    Elements& innermost() { return open_.empty() ? top_ : children_of(open_.back().element.node); }

    void close_innermost() {
        VrtIrElement element = std::move(open_.back().element);
        open_.pop_back();
        innermost().push_back(std::move(element));
    }

    // Consecutive blocks naming the same container stand in one container; one
    // that comes back later is another container, with an id of its own.
    void enter(const std::vector<Step>& steps) {
        std::size_t common = 0;
        while (common < open_.size() && common < steps.size() &&
               *open_[common].descriptor == *steps[common].descriptor) {
            ++common;
        }
        while (open_.size() > common) close_innermost();
        for (std::size_t i = common; i < steps.size(); ++i) {
            VrtIrAttributes attributes = VrtIrAttributes::fresh();
            if (auto id = string_member(steps[i].descriptor, "id")) {
                if (auto parsed = parse_uuid_text(*id)) attributes.id = *parsed;
            }
            open_.push_back({steps[i].descriptor, VrtIrElement{std::move(attributes), empty_container(steps[i])}});
        }
    }

    // The node of a block whose element stands at `level`.
    std::optional<VrtIrNode> block_to_vir(const std::string& type, const json::Value& block, const json::Value* attrs,
                                          std::size_t level) {
        const std::size_t node_level = level + 1;
        // A block too deep itself still has its inline content measured: that
        // reaches deeper, and nothing of it is built.
        if (type == "paragraph" || type == "cjkParagraph") {
            const bool fitting = fits(level + 2);
            std::vector<Run> runs = inline_runs(block);
            if (true_member(attrs, "inlineElement") && node_count(runs) == 1) {
                auto nodes = inline_nodes(runs, node_level);
                if (!fitting || !nodes) return std::nullopt;
                return std::move(nodes->front());
            }
            auto nodes = inline_nodes(runs, node_level + 2);
            if (!fitting || !nodes) return std::nullopt;
            return node::Paragraph{std::move(*nodes)};
        }
        if (type == "heading") {
            const bool fitting = fits(level + 3);
            // A non-negative integer, bounded on its full value; anything else is 1.
            std::uint8_t heading_level = 1;
            const json::Value* value = member(attrs, "level");
            if (value && value->is_number_integer() &&
                (value->is_number_unsigned() || value->get<std::int64_t>() >= 0)) {
                heading_level = static_cast<std::uint8_t>(*bounded_integer(value, 0, 255));
            }
            std::vector<Run> runs = inline_runs(block);
            auto nodes = inline_nodes(runs, node_level + 3);
            if (!fitting || !nodes) return std::nullopt;
            return node::Heading{heading_level, std::move(*nodes)};
        }
        if (type == "page_break" || type == "rule" || type == "image" || type == "video") {
            if (!fits(level + 2)) return std::nullopt;
            if (type == "page_break") return node::PageBreak{};
            if (type == "rule") return node::Rule{};
            if (type == "image") return image_of(attrs);
            return video_to_vir(attrs);
        }
        warn(fmt::format("[tiptap_adapter] Unsupported Tiptap block dropped: type={} context=block", type));
        return std::nullopt;
    }

    std::vector<Run> inline_runs(const json::Value& block) {
        std::vector<Run> out;
        const json::Value* content = array_member(block, "content");
        if (!content) return out;
        for (const auto& entry : *content) {
            if (auto run = inline_run(entry)) out.push_back(std::move(*run));
        }
        return out;
    }

    // The nodes of a block's runs standing at `level`; nothing when one of them
    // would nest too deep. Grouping runs into boxes keeps every run at its level.
    std::optional<Nodes> inline_nodes(std::vector<Run>& runs, std::size_t level) {
        bool fitting = true;
        for (const auto& run : runs) fitting = fits(level - 1 + run.depth) && fitting;
        if (!fitting) return std::nullopt;
        return assembled(runs, 0, runs.size(), 0);
    }

    std::optional<Run> inline_run(const json::Value& entry) {
        const std::string type = type_of(entry);
        const json::Value* attrs = attrs_of(entry);
        if (type == "text") return text_run(entry);
        if (type == "warichu") return warichu_run(attrs);
        if (type == "gaiji") return Run{{}, node::Gaiji{string_member(attrs, "name").value_or("")}};
        if (type == "note" || type == "kaeriten") {
            std::string text = string_member(attrs, "text").value_or("");
            if (type == "note") return Run{{}, node::Note{std::move(text)}};
            return Run{{}, node::Kaeriten{std::move(text)}};
        }
        if (type == "image") return Run{{}, image_of(attrs), 2};
        warn(fmt::format("[tiptap_adapter] Unsupported Tiptap node dropped: type={} context=inline", type));
        return std::nullopt;
    }

    static Run warichu_run(const json::Value* attrs) {
        std::string text = string_member(attrs, "text").value_or("");
        auto kept = kept_nodes(member(attrs, "nodes"), text);
        // The list holds one text when nothing was kept.
        if (kept) return Run{{}, node::Warichu{std::move(kept->nodes)}, 1 + kept->depth};
        Nodes nodes;
        nodes.push_back(node::Text{std::move(text)});
        return Run{{}, node::Warichu{std::move(nodes)}, 3};
    }

    // A text node: its text (or the ruby of its first ruby mark) under its
    // marks, the first mark outermost.
    static Run text_run(const json::Value& entry) {
        std::string text = string_member(&entry, "text").value_or("");
        const json::Value* ruby = nullptr;
        Run run{{}, node::Text{text}};
        if (const json::Value* marks = array_member(entry, "marks")) {
            for (const auto& mark : *marks) {
                if (!ruby && type_of(mark) == "ruby") ruby = &mark;
                if (auto wrap = wrap_of(mark)) run.wraps.push_back(std::move(*wrap));
            }
        }
        if (ruby) {
            auto base = kept_nodes(member(attrs_of(*ruby), "base"), text);
            // The ruby and its payload object above the base list.
            run.depth = 2 + (base ? base->depth : 2);
            Nodes nodes;
            if (base) {
                nodes = std::move(base->nodes);
            } else {
                nodes.push_back(std::move(run.leaf));
            }
            run.leaf = node::Ruby{std::move(nodes), string_member(attrs_of(*ruby), "ruby").value_or("")};
        }
        for (auto wrap = run.wraps.rbegin(); wrap != run.wraps.rend(); ++wrap) {
            run.depth = wrapped_depth(wrap->kind, run.depth);
        }
        return run;
    }
};

void depth_walk(const json::Value& value, std::size_t level, std::size_t& deepest) {
    if (!value.is_structured()) return;
    deepest = std::max(deepest, level);
    for (const auto& item : value) depth_walk(item, level + 1, deepest);
}

}  // namespace

std::size_t json_depth(const json::Value& value) {
    std::size_t deepest = 0;
    depth_walk(value, 1, deepest);
    return deepest;
}

std::string too_deep_message(std::size_t levels) {
    return fmt::format("Content is nested too deeply to be stored: {} levels, at most {} are allowed", levels,
                       MAX_CONTENT_DEPTH);
}

VrtIrElement element_with_tiptap_id(VrtIrNode node, const json::Value* attrs) {
    VrtIrAttributes attributes = VrtIrAttributes::fresh();
    if (auto id = string_member(attrs, "id")) {
        if (auto parsed = parse_uuid_text(*id)) attributes.id = *parsed;
    }
    return VrtIrElement{std::move(attributes), std::move(node)};
}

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
    static const json::Value no_blocks = json::Value::array();
    const json::Value* blocks = array_member(content, "content");
    return DocReader().read(blocks ? *blocks : no_blocks);
}

Result<json::Value> normalize_content_to_vir_value(const json::Value& content) {
    // What is saved replaces the node: a null would store an empty document as a success.
    if (content.is_null()) return std::unexpected("Expected Tiptap doc (or V-IR root), got null");
    if (type_of(content) == "root") {
        auto node = VrtIrNode::from_json_value(content);
        if (!node) return std::unexpected(fmt::format("V-IR schema validation failed: {}", node.error()));
        json::Value out = node->to_json_value();
        // Refused here rather than stored as a node file that can no longer be read.
        if (auto depth = json_depth(out); depth > MAX_CONTENT_DEPTH) return std::unexpected(too_deep_message(depth));
        return out;
    }
    auto node = tiptap_to_vir(content);
    if (!node) return std::unexpected(node.error());
    return node->to_json_value();
}

}  // namespace model::tiptap
