#include "importer/formats/aozora/parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "importer/formats/aozora/notation_characters.hpp"
#include "importer/formats/aozora/text_tokens.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "json/error.hpp"
#include "text/find.hpp"
#include "text/newline.hpp"

namespace importer::formats::aozora::parser {
namespace {

using namespace vrt_ir;
using tokenizer::Token;
namespace token = tokenizer::token;

// A font size ends at this annotation; no rule reads it, so it comes as a note.
constexpr std::string_view FONT_SIZE_END = "文字サイズ終わり";

// The text less each occurrence of `piece`, left to right, in one pass: erased one at a time, a
// long run of them would take time growing with its square.
std::string without(std::string_view text, std::string_view piece) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text::find(text, piece); at != std::string_view::npos; at = text::find(text, piece, from)) {
        out.append(text.substr(from, at - from));
        from = at + piece.size();
    }
    out.append(text.substr(from));
    return out;
}

// A range of emphasis, side line or font size, opened by its start annotation and closed by its
// end: each inline node between them, on its line, is wrapped in the range's node.
struct Range {
    enum class Kind : std::uint8_t { Emphasis, SideLine, FontSize };
    Kind kind;
    // The emphasis kind or the side line's style.
    std::string style;
    std::int8_t level = 0;
};
using Ranges = std::vector<Range>;
constexpr std::size_t RANGE_KINDS = 3;

// The size as a step of the document's scale (1.25 per step, -3 to 3), so the sizes an export
// writes for the steps read back as those steps.
std::int8_t font_size_level(float size) {
    constexpr long LARGEST = 3;
    if (!(size > 0.0F)) return -LARGEST;
    auto steps = std::lround(std::log(size) / std::log(1.25F));
    return static_cast<std::int8_t>(std::clamp(steps, -LARGEST, LARGEST));
}

// The range a token opens, if any.
std::optional<Range> range_start(const Token& token) {
    if (const auto* start = std::get_if<token::EmphasisStart>(&token)) {
        return Range{Range::Kind::Emphasis, start->kind};
    }
    if (const auto* start = std::get_if<token::SideLineStart>(&token)) {
        return Range{Range::Kind::SideLine, start->style};
    }
    if (const auto* size = std::get_if<token::FontSize>(&token)) {
        return Range{Range::Kind::FontSize, {}, font_size_level(size->size)};
    }
    return std::nullopt;
}

// The kind of range a token closes, if any.
std::optional<Range::Kind> range_end(const Token& token) {
    if (std::holds_alternative<token::EmphasisEnd>(token)) return Range::Kind::Emphasis;
    if (std::holds_alternative<token::SideLineEnd>(token)) return Range::Kind::SideLine;
    if (const auto* note = std::get_if<token::Note>(&token); note && note->text == FONT_SIZE_END) {
        return Range::Kind::FontSize;
    }
    return std::nullopt;
}

// A start or end annotation without its other half stays as the note it is written as.
token::Note unmatched(const Token& token) {
    if (const auto* start = std::get_if<token::EmphasisStart>(&token)) return {fmt::format("ここから{}", start->kind)};
    if (const auto* end = std::get_if<token::EmphasisEnd>(&token)) return {fmt::format("ここで{}終わり", end->kind)};
    if (std::holds_alternative<token::SideLineStart>(token)) return {"ここから傍線"};
    if (std::holds_alternative<token::SideLineEnd>(token)) return {"ここで傍線終わり"};
    if (const auto* size = std::get_if<token::FontSize>(&token)) return {size->label};
    return std::get<token::Note>(token);
}

VrtIrNode wrapped(VrtIrNode node, const Ranges& open) {
    for (auto range = open.rbegin(); range != open.rend(); ++range) {
        switch (range->kind) {
            case Range::Kind::Emphasis: node = node::Emphasis{range->style, Child(std::move(node))}; break;
            case Range::Kind::SideLine: node = node::SideLine{range->style, Child(std::move(node))}; break;
            case Range::Kind::FontSize: node = node::FontSize{range->level, Child(std::move(node))}; break;
        }
    }
    return node;
}

// Each item of a list in order, or last first; stops once `visit` answers false.
template <bool Backwards, class List, class Visit>
bool each(const List& list, Visit visit) {
    if constexpr (Backwards) {
        for (auto item = list.rbegin(); item != list.rend(); ++item) {
            if (!visit(*item)) return false;
        }
    } else {
        for (const auto& item : list) {
            if (!visit(item)) return false;
        }
    }
    return true;
}

// What a reader sees of a node, piece by piece (last first when read backwards): text, ruby
// bases (not the readings), "※" for a gaiji, the text inside emphasis, side lines, font sizes and
// inline boxes. Stops once `take` answers false, and answers whether it went through.
template <bool Backwards, class Take>
bool visit_visible(const VrtIrNode& node, Take& take) {
    return std::visit(
        [&take](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Text>) {
                return take(std::string_view(value.text));
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                return each<Backwards>(value.base,
                                       [&take](const VrtIrNode& part) { return visit_visible<Backwards>(part, take); });
            } else if constexpr (std::is_same_v<T, node::Gaiji>) {
                return take(std::string_view("※"));
            } else if constexpr (std::is_same_v<T, node::Emphasis> || std::is_same_v<T, node::SideLine> ||
                                 std::is_same_v<T, node::FontSize>) {
                return visit_visible<Backwards>(*value.content, take);
            } else if constexpr (std::is_same_v<T, node::Box>) {
                return each<Backwards>(value.elements, [&take](const VrtIrElement& element) {
                    return visit_visible<Backwards>(element.node, take);
                });
            } else {
                return true;
            }
        },
        node.value());
}

void append_visible(const VrtIrNode& node, std::string& out) {
    auto append = [&out](std::string_view piece) {
        out += piece;
        return true;
    };
    visit_visible<false>(node, append);
}

void append_visible(const Nodes& nodes, std::string& out) {
    for (const auto& node : nodes) append_visible(node, out);
}

// What the nodes show, in room measured first: a long line's words grown piece by piece would
// be held twice while they grow.
std::string shown_words(const Nodes& nodes) {
    std::size_t size = 0;
    auto measure = [&size](std::string_view piece) {
        size += piece.size();
        return true;
    };
    for (const auto& node : nodes) visit_visible<false>(node, measure);
    std::string out;
    out.reserve(size);
    append_visible(nodes, out);
    return out;
}

bool shows_anything(const VrtIrNode& node) {
    auto empty = [](std::string_view piece) { return piece.empty(); };
    return !visit_visible<false>(node, empty);
}

constexpr std::string_view GAIJI_OPEN = "※［＃";
constexpr std::string_view GAIJI_CLOSE = "］";

// A ruby's base as nodes: each gaiji annotation in it ("※［＃…］", read as the tokenizer reads
// one) a gaiji, as in running text, but for those that name a notation character: that
// character is text of the base.
Nodes ruby_base(std::string base) {
    Nodes nodes;
    std::string words;     // the base's text since its last gaiji
    std::size_t from = 0;  // the start of the text not yet taken
    std::size_t at = text::find(base, GAIJI_OPEN);
    while (at != std::string_view::npos) {
        const std::size_t inner = at + GAIJI_OPEN.size();
        const std::size_t close = text::find(base, GAIJI_CLOSE, inner);
        if (close == std::string_view::npos) break;
        if (close == inner) {
            // "※［＃］" names no character: it stays text.
            at = text::find(base, GAIJI_OPEN, close);
            continue;
        }
        words.append(base, from, at - from);
        const std::string_view gaiji = std::string_view(base).substr(inner, close - inner);
        if (const auto character = notation_character(gaiji)) {
            words += *character;
        } else {
            if (!words.empty()) nodes.push_back(node::Text{std::exchange(words, {})});
            nodes.push_back(node::Gaiji{std::string(gaiji)});
        }
        from = close + GAIJI_CLOSE.size();
        at = text::find(base, GAIJI_OPEN, from);
    }
    if (from == 0) {
        nodes.push_back(node::Text{std::move(base)});
        return nodes;
    }
    words.append(base, from);
    if (!words.empty()) nodes.push_back(node::Text{std::move(words)});
    return nodes;
}

// A ruby's reading with each gaiji annotation that names a notation character read as that
// character; other gaiji annotations stay as written.
std::string reading_of(std::string reading) {
    std::size_t at = text::find(reading, GAIJI_OPEN);
    if (at == std::string_view::npos) return reading;
    std::string out;
    std::size_t from = 0;
    while (at != std::string_view::npos) {
        const std::size_t inner = at + GAIJI_OPEN.size();
        const std::size_t close = text::find(reading, GAIJI_CLOSE, inner);
        if (close == std::string_view::npos) break;
        if (const auto character = notation_character(std::string_view(reading).substr(inner, close - inner))) {
            out.append(reading, from, at - from).append(*character);
            from = close + GAIJI_CLOSE.size();
        }
        at = text::find(reading, GAIJI_OPEN, close);
    }
    return out.append(reading, from);
}

// What a reader sees of a heading's quoted title: an export quotes its heading as written, the
// rubies in their notation ("［＃「｜木樵《きこ》りの物語」は中見出し］").
std::string shown_title(std::string_view title) {
    std::string out;
    for (const auto& token : tokenizer::tokenize_line(title)) {
        if (const auto* text = std::get_if<token::Text>(&token)) {
            out += text->text;
        } else if (const auto* ruby = std::get_if<token::Ruby>(&token)) {
            append_visible(ruby_base(ruby->base), out);
        } else if (const auto* gaiji = std::get_if<token::Gaiji>(&token)) {
            out += notation_character(gaiji->text).value_or("※");
        }
    }
    return out;
}

using Reference = token::ForwardReference;

// A forward reference between "［＃" and "］", as the file holds it: kept as a note when the
// quoted text runs across other nodes.
std::string annotation(const Reference& reference) {
    switch (reference.mark) {
        case Reference::Mark::Emphasis: return fmt::format("「{}」に{}", reference.quoted, reference.style);
        case Reference::Mark::SideLine: return fmt::format("「{}」に傍線", reference.quoted);
        case Reference::Mark::Box: return fmt::format("「{}」は罫囲み", reference.quoted);
    }
    return {};
}

// The node a forward reference wraps its text in.
VrtIrNode marked(const Reference& reference, std::string text) {
    switch (reference.mark) {
        case Reference::Mark::Emphasis: return node::Emphasis{reference.style, Child(node::Text{std::move(text)})};
        case Reference::Mark::SideLine: return node::SideLine{reference.style, Child(node::Text{std::move(text)})};
        case Reference::Mark::Box: break;
    }
    Elements content;
    content.push_back(VrtIrElement::create(node::Text{std::move(text)}));
    return node::Box{std::move(content)};
}

// The markup a text shows that the rules did not read: "note tag", "ruby" or none.
std::optional<std::string_view> leftover_markup(std::string_view text) {
    // Without an opening mark nothing is removed below, and nothing is left to report.
    if (!text::contains(text, "［＃") && !text::contains(text, "《")) return std::nullopt;
    std::string rest(text);
    for (std::string_view empty : {"《》", "［＃］"}) rest = without(rest, empty);
    if (rest.find("［＃") != std::string::npos) return "note tag";
    if (rest.find("《") != std::string::npos) return "ruby";
    return std::nullopt;
}

// Strict mode: the message for a token that shows markup the rules did not read, if any. The
// token is quoted as the file holds it, cut short: a megabyte of unclosed openings is one token.
std::optional<std::string> strict_failure(const Token& token, std::size_t line_number) {
    auto malformed = [line_number](std::string_view markup, std::string_view written) {
        return fmt::format("Line {}: Found malformed Aozora {}: {}", line_number, markup,
                           json::cut_for_message(written));
    };
    if (const auto* text = std::get_if<token::Text>(&token)) {
        if (auto markup = leftover_markup(text->text)) return malformed(*markup, text->text);
        return std::nullopt;
    }
    // The quoted words are the writer's: they are checked as running text is.
    if (const auto* reference = std::get_if<Reference>(&token)) {
        if (auto markup = leftover_markup(reference->quoted)) {
            return malformed(*markup, fmt::format("［＃{}］", annotation(*reference)));
        }
        return std::nullopt;
    }
    if (const auto* note = std::get_if<token::Note>(&token); note && note->text != FONT_SIZE_END) {
        constexpr std::array<std::string_view, 16> KEYWORDS = {
            "字下げ", "改ページ", "改丁",   "割り注", "見出し", "区切り線",   "画像",   "外字",
            "返り点", "地付き",   "中寄せ", "傍点",   "傍線",   "文字サイズ", "表組み", "罫囲み",
        };
        for (auto keyword : KEYWORDS) {
            if (note->text.find(keyword) == std::string::npos) continue;
            // "［＃ここから２字下げ、折り返して３字下げ］" is a known form the rules leave as a note.
            if (keyword == "字下げ" && note->text.find("折り返して") != std::string::npos) continue;
            return fmt::format(
                "Line {}: Found suspicious Aozora note (possible malformed tag): ［＃{}］. Contains keyword '{}' but "
                "was not parsed as such.",
                line_number, json::cut_for_message(note->text), keyword);
        }
    }
    return std::nullopt;
}

// A block annotation of a line, in the line's order.
struct BlockEvent {
    enum class Kind {
        TableStart,
        TableEnd,
        BoxStart,
        BoxEnd,
        IndentStart,
        IndentEnd,
        AlignStart,
        AlignEnd,
        WarichuStart,
        WarichuEnd
    };
    Kind kind;
    std::uint32_t chars = 0;
    std::string align{};

    bool is_start() const {
        return kind == Kind::TableStart || kind == Kind::BoxStart || kind == Kind::IndentStart ||
               kind == Kind::AlignStart || kind == Kind::WarichuStart;
    }
};

// The document's content as the parser builds it.
struct DocumentTree {
    using Element = VrtIrElement;
    using List = Elements;
    // The root's own list.
    using Top = List;
    // A warichu holds paragraphs.
    using Paragraphs = Nodes;
    // The root is held whole, and its blocks with it.
    static constexpr bool STREAMS_BLOCKS = false;

    // One line's inline nodes, with its heading titles and the place their annotations stood.
    struct Content {
        Nodes nodes;
        std::vector<std::pair<std::size_t, std::string>> headings;
        // Where the nodes that show any text stand, once a forward reference has asked: it reads
        // back over them only.
        std::vector<std::size_t> showing;
        bool indexed = false;
        // What the line shows, once finish() has found it a heading's line: the heading's words.
        std::string words;
        // Room of this many nodes is kept from line to line; a longer line's room goes with it.
        static constexpr std::size_t KEPT_ROOM = 1024;

        bool empty() const { return nodes.empty(); }
        bool has_heading() const { return !headings.empty(); }
        void add_heading(std::string title) { headings.emplace_back(nodes.size(), std::move(title)); }

        template <class T>
        void add(T&& value, const Ranges& open) {
            if constexpr (std::is_same_v<T, token::Text>) {
                push(node::Text{std::move(value.text)}, open);
            } else if constexpr (std::is_same_v<T, Reference>) {
                apply(std::move(value), open);
            } else if constexpr (std::is_same_v<T, token::Ruby>) {
                push(node::Ruby{ruby_base(std::move(value.base)), reading_of(std::move(value.reading))}, open);
            } else if constexpr (std::is_same_v<T, token::Note>) {
                push(node::Note{std::move(value.text)}, open);
            } else if constexpr (std::is_same_v<T, token::Gaiji>) {
                push(node::Gaiji{std::move(value.text)}, open);
            } else if constexpr (std::is_same_v<T, token::Kaeriten>) {
                push(node::Kaeriten{std::move(value.text)}, open);
            } else if constexpr (std::is_same_v<T, token::Image>) {
                push(node::Image{std::move(value.src), std::move(value.alt)}, open);
            } else {
                static_assert(!sizeof(T), "a token the line's content does not take");
            }
        }

        void push(VrtIrNode node, const Ranges& open) {
            if (indexed && shows_anything(node)) showing.push_back(nodes.size());
            nodes.push_back(open.empty() ? std::move(node) : wrapped(std::move(node), open));
        }

        // Whether what a reader sees of the line so far ends with `tail`, read back no further
        // than `tail` reaches: a long line is not read again for each forward reference.
        bool shows_at_end(std::string_view tail) {
            if (!indexed) {
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    if (shows_anything(nodes[i])) showing.push_back(i);
                }
                indexed = true;
            }
            auto match = [&tail](std::string_view piece) {
                const std::size_t n = std::min(piece.size(), tail.size());
                if (piece.substr(piece.size() - n) != tail.substr(tail.size() - n)) return false;
                tail.remove_suffix(n);
                return !tail.empty();
            };
            for (auto at = showing.rbegin(); at != showing.rend(); ++at) {
                if (!visit_visible<true>(nodes[*at], match)) break;
            }
            return tail.empty();
        }

        // A forward reference wraps the quoted text when the last node ends with it; when the
        // quoted text runs across other nodes the annotation stays as a note.
        void apply(Reference reference, const Ranges& open) {
            if (!nodes.empty()) {
                auto* last = nodes.back().as<node::Text>();
                if (last && last->text.ends_with(reference.quoted)) {
                    last->text.resize(last->text.size() - reference.quoted.size());
                    if (last->text.empty()) {
                        nodes.pop_back();
                        if (indexed && !showing.empty() && showing.back() == nodes.size()) showing.pop_back();
                    }
                } else if (!reference.quoted.empty() && shows_at_end(reference.quoted)) {
                    push(node::Note{annotation(reference)}, open);
                    return;
                }
            }
            std::string quoted = std::move(reference.quoted);
            push(marked(reference, std::move(quoted)), open);
        }

        // A heading's title joins the line only when the line does not already show it.
        void finish() {
            if (headings.empty()) return;
            words = shown_words(nodes);
            bool added = false;
            for (auto heading = headings.rbegin(); heading != headings.rend(); ++heading) {
                if (words.find(shown_title(heading->second)) != std::string::npos) continue;
                nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(heading->first), node::Text{heading->second});
                added = true;
            }
            if (added) words = shown_words(nodes);
        }

        // The line's nodes in room of their own size; the room they grew in stays for the next
        // line's.
        Nodes take_nodes() {
            if (nodes.capacity() > KEPT_ROOM) return std::exchange(nodes, {});
            Nodes taken(std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
            nodes.clear();
            return taken;
        }

        void clear() {
            nodes.clear();
            headings.clear();
            words.clear();
            showing.clear();
            indexed = false;
        }
    };

    // Room for about one block per line, so a long text's output does not grow by copies;
    // pages of room never used are never touched.
    static List top_level(std::string_view text) {
        List output;
        output.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        return output;
    }
    static Element root(List output) { return VrtIrElement::create(node::Root{std::move(output)}); }
    static List one(Element element) {
        List list;
        list.push_back(std::move(element));
        return list;
    }

    static Element page_break() { return VrtIrElement::create(node::PageBreak{}); }
    static Element rule() { return VrtIrElement::create(node::Rule{}); }
    static Element table(List content) { return VrtIrElement::create(node::Table{std::move(content)}); }
    static Element box(List content) { return VrtIrElement::create(node::Box{std::move(content)}); }
    static Element warichu(Paragraphs content) { return VrtIrElement::create(node::Warichu{std::move(content)}); }
    static Element indentation(std::uint32_t chars, List content) {
        return VrtIrElement::create(node::Indentation{static_cast<std::int32_t>(chars), std::move(content)});
    }
    static Element alignment(std::string align, List content) {
        return VrtIrElement::create(node::Alignment{std::move(align), std::move(content)});
    }
    // The paragraph after a heading holds its line; the document keeps that paragraph as the
    // heading, which meanwhile tells the section its level and its title, the line's words alone:
    // a copy of a long line's nodes would double what the line holds.
    static Element heading(std::uint8_t level, Content& content) {
        Nodes title;
        if (!content.words.empty()) title.push_back(node::Text{std::exchange(content.words, {})});
        return VrtIrElement::create(node::Heading{level, std::move(title)});
    }
    static Element paragraph(Content& content) { return VrtIrElement::create(node::Paragraph{content.take_nodes()}); }
    static Element empty_paragraph() { return VrtIrElement::create(node::Paragraph{}); }
    static void add_paragraph(Paragraphs& warichu, Content& content) {
        warichu.push_back(node::Paragraph{content.take_nodes()});
    }
};

// The sections parse_to_document arranges the root in, counted without building anything:
// they follow from whether each element placed at the top is a heading.
struct SectionCount {
    enum class Element : std::uint8_t { Heading, Other };

    // Tallies its elements as the document splits them in sections: one at each heading, one before
    // the first, empty ones dropped. Only the top level's tally is read.
    class List {
    public:
        void push_back(Element element) {
            if (element == Element::Other) {
                open_ = true;
            } else if (std::exchange(open_, false)) {
                ++sections_;
            }
        }
        std::size_t sections() const { return sections_ + (open_ ? 1 : 0); }

    private:
        bool open_ = false;
        std::size_t sections_ = 0;
    };
    struct Paragraphs {};
    static constexpr bool STREAMS_BLOCKS = false;

    struct Content {
        bool any = false;
        bool heading = false;

        bool empty() const { return !any; }
        bool has_heading() const { return heading; }
        void add_heading(std::string) { heading = true; }
        template <class T>
        void add(T&&, const Ranges&) {
            any = true;
        }
        void finish() {}
        void clear() { any = heading = false; }
    };

    using Top = List;
    static List top_level(std::string_view) { return {}; }
    static std::size_t root(List output) { return output.sections(); }
    static List one(Element) { return {}; }

    static Element page_break() { return Element::Other; }
    static Element rule() { return Element::Other; }
    static Element table(List) { return Element::Other; }
    static Element box(List) { return Element::Other; }
    static Element warichu(Paragraphs) { return Element::Other; }
    static Element indentation(std::uint32_t, List) { return Element::Other; }
    static Element alignment(std::string, List) { return Element::Other; }
    static Element heading(std::uint8_t, const Content&) { return Element::Heading; }
    static Element paragraph(Content&) { return Element::Other; }
    static Element empty_paragraph() { return Element::Other; }
    static void add_paragraph(Paragraphs&, Content&) {}
};

// The document's content with the root's elements handed on as they are placed, none kept, and
// every block handed on line by line.
struct HandedOnTree : DocumentTree {
    static constexpr bool STREAMS_BLOCKS = true;
    class Top {
    public:
        explicit Top(ElementSink& sink) : sink_(sink) {}
        void push_back(VrtIrElement element) { sink_.add(std::move(element)); }
        void open_block(BlockKind kind, VrtIrElement block) { sink_.open_block(kind, std::move(block)); }
        void add_into_block(BlockKind kind, VrtIrElement element) { sink_.add_into_block(kind, std::move(element)); }
        void add_into_warichu(node::Paragraph paragraph) { sink_.add_into_warichu(std::move(paragraph)); }
        void close_block(BlockKind kind, std::optional<BlockKind> into) { sink_.close_block(kind, into); }

    private:
        ElementSink& sink_;
    };
    // Everything was handed on: nothing is left to answer.
    static bool root(Top) { return true; }
};

// One line after its tokens.
template <class Content>
struct Line {
    Content content;
    std::vector<BlockEvent> events;
    bool page_break = false;
    bool rule = false;
    std::uint8_t heading_level = 0;
    std::optional<std::uint32_t> indent;
    std::optional<std::string> align;

    // Ready for the next line, keeping the room its content grew.
    void clear() {
        content.clear();
        events.clear();
        page_break = rule = false;
        heading_level = 0;
        indent.reset();
        align.reset();
    }
};

// One token of a line into the line. `open` holds the ranges open before it and is left with
// those open after it. Every start has its end (see RangeEnds); an end with no range of its
// kind open is a note.
template <class Content>
void convert(Token token, Line<Content>& line, Ranges& open) {
    using Kind = BlockEvent::Kind;
    if (auto start = range_start(token)) {
        open.push_back(std::move(*start));
        return;
    }
    if (auto end = range_end(token)) {
        auto range = std::find_if(open.rbegin(), open.rend(), [&](const Range& r) { return r.kind == *end; });
        if (range != open.rend()) {
            open.erase(std::next(range).base());
        } else {
            line.content.add(unmatched(token), open);
        }
        return;
    }
    std::visit(
        [&line, &open](auto&& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, token::Heading>) {
                line.content.add_heading(std::move(value.title));
                line.heading_level = value.level;
            } else if constexpr (std::is_same_v<T, token::Indent>) {
                line.indent = value.chars;
            } else if constexpr (std::is_same_v<T, token::AlignStart>) {
                if (value.one_line) {
                    line.align = std::move(value.align);
                } else {
                    line.events.push_back({Kind::AlignStart, 0, std::move(value.align)});
                }
            } else if constexpr (std::is_same_v<T, token::IndentStart>) {
                line.events.push_back({Kind::IndentStart, value.chars, {}});
            } else if constexpr (std::is_same_v<T, token::IndentEnd>) {
                line.events.push_back({Kind::IndentEnd});
            } else if constexpr (std::is_same_v<T, token::AlignEnd>) {
                line.events.push_back({Kind::AlignEnd});
            } else if constexpr (std::is_same_v<T, token::TableStart>) {
                line.events.push_back({Kind::TableStart});
            } else if constexpr (std::is_same_v<T, token::TableEnd>) {
                line.events.push_back({Kind::TableEnd});
            } else if constexpr (std::is_same_v<T, token::BoxStart>) {
                line.events.push_back({Kind::BoxStart});
            } else if constexpr (std::is_same_v<T, token::BoxEnd>) {
                line.events.push_back({Kind::BoxEnd});
            } else if constexpr (std::is_same_v<T, token::WarichuStart>) {
                line.events.push_back({Kind::WarichuStart});
            } else if constexpr (std::is_same_v<T, token::WarichuEnd>) {
                line.events.push_back({Kind::WarichuEnd});
            } else if constexpr (std::is_same_v<T, token::PageBreak>) {
                line.page_break = true;
            } else if constexpr (std::is_same_v<T, token::Rule>) {
                line.rule = true;
            } else if constexpr (std::is_same_v<T, token::EmphasisStart> || std::is_same_v<T, token::EmphasisEnd> ||
                                 std::is_same_v<T, token::SideLineStart> || std::is_same_v<T, token::SideLineEnd> ||
                                 std::is_same_v<T, token::FontSize>) {
                // Read as ranges above.
            } else {
                line.content.add(std::move(value), open);
            }
        },
        std::move(token));
}

// Places each line by the blocks open, into what `Out` makes of it: the document's elements,
// or the count of its sections.
template <class Out>
class Parser {
    using Element = typename Out::Element;
    using List = typename Out::List;
    using Top = typename Out::Top;
    using Paragraphs = typename Out::Paragraphs;

public:
    using Line = parser::Line<typename Out::Content>;

    explicit Parser(Top output) : output_(std::move(output)) {}

    void place(Line& line) {
        if (line.page_break) output_.push_back(Out::page_break());
        if (line.rule) output_.push_back(Out::rule());
        // The line's content goes after the last start annotation (into the new block) and before
        // the end annotations that follow it (into the block they close).
        std::size_t split = 0;
        for (std::size_t i = 0; i < line.events.size(); ++i) {
            if (line.events[i].is_start()) split = i + 1;
        }
        for (std::size_t i = 0; i < split; ++i) apply(line.events[i]);
        place_content(line);
        for (std::size_t i = split; i < line.events.size(); ++i) apply(line.events[i]);
    }

    auto finish() {
        if (indentation_) close_indentation();
        if (alignment_) close_alignment();
        // A warichu left open goes to the output, whatever block is open.
        if (warichu_) close_warichu(false);
        if (table_) close_table();
        if (box_) close_box();
        return Out::root(std::move(output_));
    }

private:
    struct OpenIndentation {
        std::uint32_t chars = 0;
        List content;
    };
    struct OpenAlignment {
        std::string align;
        List content;
    };

    template <class T>
    static T take(std::optional<T>& open) {
        T value = std::move(*open);
        open.reset();
        return value;
    }

    // Into an open block: straight on when the output takes blocks in pieces, else into its list.
    void add_into(BlockKind block, List& content, Element element) {
        if constexpr (Out::STREAMS_BLOCKS) {
            output_.add_into_block(block, std::move(element));
        } else {
            content.push_back(std::move(element));
        }
    }

    // The open block a line goes into, by a fixed priority; none when it goes to the output.
    std::optional<BlockKind> target() const {
        if (table_) return BlockKind::Table;
        if (box_) return BlockKind::Box;
        if (indentation_) return BlockKind::Indentation;
        if (alignment_) return BlockKind::Alignment;
        return std::nullopt;
    }

    void add_to_target(Element element) {
        // No line goes into a warichu this way: it stands for no block open.
        switch (target().value_or(BlockKind::Warichu)) {
            case BlockKind::Table: return add_into(BlockKind::Table, *table_, std::move(element));
            case BlockKind::Box: return add_into(BlockKind::Box, *box_, std::move(element));
            case BlockKind::Indentation:
                return add_into(BlockKind::Indentation, indentation_->content, std::move(element));
            case BlockKind::Alignment: return add_into(BlockKind::Alignment, alignment_->content, std::move(element));
            case BlockKind::Warichu: return output_.push_back(std::move(element));
        }
    }

    // A block opening goes on as it comes, its lines after it; `empty` makes the block without
    // its content.
    template <class Empty>
    void opening(BlockKind block, Empty empty) {
        if constexpr (Out::STREAMS_BLOCKS) output_.open_block(block, empty());
    }

    // A closed block goes to the output, or (a warichu closed by its line) into the block its
    // line goes into; or it ends the one the output holds open, which goes there.
    template <class Whole>
    void closing(BlockKind block, Whole whole, bool into_target = false) {
        if constexpr (Out::STREAMS_BLOCKS) {
            output_.close_block(block, into_target ? target() : std::nullopt);
        } else if (into_target) {
            add_to_target(whole());
        } else {
            output_.push_back(whole());
        }
    }

    void close_indentation() {
        auto open = take(indentation_);
        closing(BlockKind::Indentation, [&] { return Out::indentation(open.chars, std::move(open.content)); });
    }
    void close_alignment() {
        auto open = take(alignment_);
        closing(BlockKind::Alignment, [&] { return Out::alignment(std::move(open.align), std::move(open.content)); });
    }
    void close_table() {
        auto content = take(table_);
        closing(BlockKind::Table, [&] { return Out::table(std::move(content)); });
    }
    void close_box() {
        auto content = take(box_);
        closing(BlockKind::Box, [&] { return Out::box(std::move(content)); });
    }
    void close_warichu(bool into_target = true) {
        auto content = take(warichu_);
        closing(
            BlockKind::Warichu, [&] { return Out::warichu(std::move(content)); }, into_target);
    }

    void apply(const BlockEvent& event) {
        using Kind = BlockEvent::Kind;
        switch (event.kind) {
            case Kind::TableStart:
                if (table_) close_table();
                opening(BlockKind::Table, [] { return Out::table({}); });
                table_.emplace();
                break;
            case Kind::TableEnd:
                if (table_) close_table();
                break;
            case Kind::BoxStart:
                if (box_) close_box();
                opening(BlockKind::Box, [] { return Out::box({}); });
                box_.emplace();
                break;
            case Kind::BoxEnd:
                if (box_) close_box();
                break;
            case Kind::IndentStart:
                if (indentation_) close_indentation();
                opening(BlockKind::Indentation, [&] { return Out::indentation(event.chars, {}); });
                indentation_ = OpenIndentation{event.chars, {}};
                break;
            case Kind::IndentEnd:
                if (indentation_) close_indentation();
                break;
            case Kind::AlignStart:
                if (alignment_) close_alignment();
                opening(BlockKind::Alignment, [&] { return Out::alignment(event.align, {}); });
                alignment_ = OpenAlignment{event.align, {}};
                break;
            case Kind::AlignEnd:
                if (alignment_) close_alignment();
                break;
            case Kind::WarichuStart:
                if (warichu_) close_warichu();
                opening(BlockKind::Warichu, [] { return Out::warichu({}); });
                warichu_.emplace();
                break;
            case Kind::WarichuEnd:
                if (warichu_) close_warichu();
                break;
        }
    }

    // The line's paragraph with its one-line indentation and alignment around it.
    static Element paragraph(Line& line) {
        auto element = Out::paragraph(line.content);
        if (line.indent) element = Out::indentation(*line.indent, Out::one(std::move(element)));
        if (line.align) element = Out::alignment(*line.align, Out::one(std::move(element)));
        return element;
    }

    void place_content(Line& line) {
        if (line.content.has_heading()) {
            auto heading = Out::heading(line.heading_level, line.content);
            add_to_target(std::move(heading));
            add_to_target(paragraph(line));
            return;
        }
        if (!line.content.empty()) {
            if (warichu_) {
                if constexpr (Out::STREAMS_BLOCKS) {
                    output_.add_into_warichu(node::Paragraph{line.content.take_nodes()});
                } else {
                    Out::add_paragraph(*warichu_, line.content);
                }
            } else {
                add_to_target(paragraph(line));
            }
            return;
        }
        if (line.events.empty() && !line.page_break && !line.rule) add_to_target(Out::empty_paragraph());
    }

    Top output_;
    std::optional<OpenIndentation> indentation_;
    std::optional<OpenAlignment> alignment_;
    std::optional<List> table_;
    std::optional<List> box_;
    std::optional<Paragraphs> warichu_;
};

// The texts a range's start or end annotation holds, for each kind: all the texts of one of its
// shapes. A line without them holds no start or end of the kind.
struct MarkShape {
    std::string_view text;  // looked for first
    std::string_view also;  // held as well, unless empty
};
constexpr std::size_t MARK_SHAPES = 2;
using MarkShapes = std::array<MarkShape, MARK_SHAPES>;
constexpr std::array<MarkShapes, RANGE_KINDS> MARKS = {{
    // "［＃ここから傍点］" and its kin, "［＃ここで傍点終わり］" and its kin.
    {{{"傍点］", "［＃ここから"}, {"傍点終わり］", {}}}},
    {{{"［＃ここから傍線］", {}}, {"［＃ここで傍線終わり］", {}}}},
    // "［＃文字サイズ15］", "［＃文字サイズ終わり］", "［＃２倍］".
    {{{"［＃文字サイズ", {}}, {"倍］", {}}}},
}};

bool may_hold_mark(std::string_view line, const MarkShapes& marks) {
    return std::any_of(marks.begin(), marks.end(), [line](const MarkShape& shape) {
        return text::contains(line, shape.text) && (shape.also.empty() || text::contains(line, shape.also));
    });
}

// Whether each range start has its end: it has one when the next start or end of its kind, in
// the text's order, is an end. A line's first start decides all of the line's by reading on
// (tokenizing, keeping nothing) to the line's end, and a start still open there by reading on to
// that next start or end, so no line waits for later ones. Those reads never overlap for one
// kind: the next read of a kind begins after a start the last one stopped at or passed, so the
// text is read at most once more per kind, and each line with a start once more from it.
class RangeEnds {
public:
    explicit RangeEnds(std::string_view text) : text_(text) {}

    // The line read next; `next_line` is where the line after it begins.
    void start_line(std::string_view line, std::size_t next_line) {
        line_ = line;
        next_line_ = next_line;
        ends_.clear();
        asked_ = 0;
    }

    // Whether the line's next start, of `kind` and ending at `after`, has its end.
    bool has_end(Range::Kind kind, std::size_t after) {
        if (asked_ == 0) decide_line(kind, after);
        return ends_[asked_++];
    }

private:
    void decide_line(Range::Kind first, std::size_t after) {
        std::array<std::optional<std::size_t>, RANGE_KINDS> undecided;
        auto start_of = [&](Range::Kind kind) {
            // A second start of a kind already open leaves the first without an end.
            auto& open = undecided[static_cast<std::size_t>(kind)];
            if (open) ends_[*open] = false;
            open = ends_.size();
            ends_.push_back(true);
        };
        start_of(first);
        const bool marks_follow = std::any_of(
            MARKS.begin(), MARKS.end(), [&](const auto& marks) { return may_hold_mark(line_.substr(after), marks); });
        reader_.start(line_, marks_follow ? after : line_.size());
        while (auto token = reader_.next()) {
            if (auto start = range_start(*token)) {
                start_of(start->kind);
            } else if (auto end = range_end(*token)) {
                undecided[static_cast<std::size_t>(*end)].reset();
            }
        }
        for (std::size_t kind = 0; kind < RANGE_KINDS; ++kind) {
            auto& open = undecided[kind];
            if (open && !ends_later(static_cast<Range::Kind>(kind), next_line_)) ends_[*open] = false;
        }
    }

    // Only lines holding a text every start or end of the kind holds are tokenized: a start never
    // ended does not read the rest of the text a second time.
    bool ends_later(Range::Kind kind, std::size_t from) {
        const auto& marks = MARKS[static_cast<std::size_t>(kind)];
        std::array<std::size_t, MARK_SHAPES> next{};
        for (std::size_t i = 0; i < MARK_SHAPES; ++i) next[i] = text::find(text_, marks[i].text, from);
        while (true) {
            const std::size_t at = *std::min_element(next.begin(), next.end());
            if (at == std::string_view::npos) return false;
            const std::size_t before = text_.rfind('\n', at);
            std::size_t line_start = before == std::string_view::npos ? from : std::max(from, before + 1);
            auto line = text::newline::next_line(text_, line_start);
            if (may_hold_mark(*line, marks)) {
                reader_.start(*line);
                while (auto token = reader_.next()) {
                    if (auto start = range_start(*token); start && start->kind == kind) return false;
                    if (auto end = range_end(*token); end && *end == kind) return true;
                }
            }
            from = line_start;
            for (std::size_t i = 0; i < MARK_SHAPES; ++i) {
                if (next[i] < from) next[i] = text::find(text_, marks[i].text, from);
            }
        }
    }

    std::string_view text_;
    tokenizer::LineTokens reader_;
    std::string_view line_;
    std::size_t next_line_ = 0;
    // For each start of the line, in order: whether it has its end.
    std::vector<bool> ends_;
    std::size_t asked_ = 0;
};

// Every line tokenized, checked in strict mode, and placed, a token at a time: a long line's
// tokens are never held.
template <class Out>
auto parse_lines(std::string_view text, bool strict, typename Out::Top top)
    -> Result<decltype(Parser<Out>(std::move(top)).finish())> {
    Parser<Out> parser(std::move(top));
    RangeEnds ends(text);
    tokenizer::TextTokens tokens(text);
    Ranges open;
    typename Parser<Out>::Line placed;
    std::size_t line_number = 0;
    while (auto line = tokens.next_line()) {
        ++line_number;
        ends.start_line(*line, tokens.next_line_start());
        placed.clear();
        // The line's words up to the next notation, joined with the notation characters written
        // as their annotations: one text, as written before it was exported.
        std::string words;
        auto place_words = [&] {
            if (!words.empty()) convert(Token(token::Text{std::exchange(words, {})}), placed, open);
        };
        while (auto token = tokens.next()) {
            if (strict) {
                if (auto failure = strict_failure(*token, line_number)) return err(std::move(*failure));
            }
            if (auto* text = std::get_if<token::Text>(&*token)) {
                if (words.empty()) {
                    words = std::move(text->text);
                } else {
                    words += text->text;
                }
                continue;
            }
            if (const auto* gaiji = std::get_if<token::Gaiji>(&*token)) {
                if (const auto character = notation_character(gaiji->text)) {
                    words += *character;
                    continue;
                }
            }
            place_words();
            if (auto start = range_start(*token); start && !ends.has_end(start->kind, tokens.position()))
                *token = unmatched(*token);
            convert(std::move(*token), placed, open);
        }
        place_words();
        placed.content.finish();
        parser.place(placed);
    }
    return parser.finish();
}

}  // namespace

std::string visible_text(const Nodes& nodes) {
    std::string out;
    append_visible(nodes, out);
    return out;
}

std::string visible_text(const VrtIrNode& node) {
    std::string out;
    append_visible(node, out);
    return out;
}

Result<VrtIrElement> parse_node(std::string_view text, bool strict) {
    return parse_lines<DocumentTree>(text, strict, DocumentTree::top_level(text));
}

Result<void> parse_elements(std::string_view text, bool strict, ElementSink& sink) {
    auto parsed = parse_lines<HandedOnTree>(text, strict, HandedOnTree::Top(sink));
    if (!parsed) return err(std::move(parsed.error()));
    return {};
}

Result<std::size_t> count_sections(std::string_view text) {
    return parse_lines<SectionCount>(text, true, SectionCount::top_level(text));
}

std::vector<VrtIrElement> parse_text_segment(std::string_view text) {
    std::vector<VrtIrElement> out;
    auto parsed = parse_node(text, false);
    const auto* root = parsed ? parsed->node.as<node::Root>() : nullptr;
    if (!root) {
        out.push_back(VrtIrElement::create(node::Text{std::string(text)}));
        return out;
    }
    for (const auto& element : root->elements) {
        if (const auto* paragraph = element.node.as<node::Paragraph>()) {
            for (const auto& inline_node : paragraph->nodes) out.push_back(VrtIrElement::create(inline_node));
            out.push_back(VrtIrElement::create(node::Text{"\n"}));
        } else {
            out.push_back(element);
        }
    }
    return out;
}

}  // namespace importer::formats::aozora::parser
