/*
 * Builds random documents and flattens documents into token lists, the two halves of the generated
 * round trip test. A generator draws every choice from the caller's random engine and limits
 * nesting by a depth that shrinks on the way down. A walker then visits a document in order and
 * writes one token per thing that must survive. Differences that do not count, such as the nesting
 * order of formats or the splitting of a text run, vanish in the tokens. Two documents can
 * therefore be compared as plain lists of strings.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "round_trip.hpp"

namespace vrt_test {
namespace {

// Visits nodes on two levels: block handles the node of an element and inline_node what stands
// within a line. The formats around the current node and the state of the last text token are
// carried in members, so one walker serves one document.
class TokenWalker {
public:
    std::vector<std::string> tokens;

    void block_elements(const Elements& elements) {
        for (const auto& element : elements) {
            push("element:" + element.attributes.id.to_string());
            block(element.node);
        }
    }

private:
    std::vector<std::string> formats_;      // the wrappers around the current node
    std::optional<std::string> open_text_;  // the format key of the last token, when it is text

    // Every token other than text is added here, because clearing open_text_ is what keeps text
    // after it from joining text before it. Adding to tokens directly would merge runs across a
    // note or a paragraph start.
    void push(std::string token) {
        tokens.push_back(std::move(token));
        open_text_.reset();
    }

    // Adds characters under the current formats, joining them to the last token if that is text
    // with the same key. Two bold runs 吾 and 輩 give the single token text[bold]:吾輩. Empty text
    // returns early and leaves open_text_ alone, so the runs on both sides of it still join.
    void text(const std::string& chars) {
        if (chars.empty()) return;
        std::vector<std::string> sorted = formats_;
        // Sorting makes bold around italic equal to italic around bold. Repeated formats stay:
        // bold within bold gives the key text[bold,bold]:, not text[bold]:.
        std::sort(sorted.begin(), sorted.end());
        std::string key = fmt::format("text[{}]:", fmt::join(sorted, ","));
        // An empty open_text_ equals no key, so the first text after any other token starts a new
        // one.
        if (open_text_ == key) {
            tokens.back() += chars;
            return;
        }
        tokens.push_back(key + chars);
        open_text_ = std::move(key);
    }

    // The closing token records where the container stops. Without it, a box followed by a
    // paragraph would read the same as a box that contains it.
    void container(std::string token, const Elements& children) {
        push(std::move(token));
        block_elements(children);
        push("end");
    }

    void block(const VrtIrNode& node) {
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, node::Paragraph>) {
                    push("paragraph");
                    inline_nodes(n.nodes);
                } else if constexpr (std::is_same_v<T, node::Heading>) {
                    push(fmt::format("heading:{}", n.level));
                    inline_nodes(n.content);
                } else if constexpr (std::is_same_v<T, node::PageBreak>) {
                    push("page_break");
                } else if constexpr (std::is_same_v<T, node::Rule>) {
                    push("rule");
                } else if constexpr (std::is_same_v<T, node::Image>) {
                    push(fmt::format("image:{}:{}", n.src, n.alt));
                } else if constexpr (std::is_same_v<T, node::Video>) {
                    push(fmt::format("video:{}:{}", n.src, n.provider));
                } else if constexpr (std::is_same_v<T, node::Root>) {
                    container("root", n.elements);
                } else if constexpr (std::is_same_v<T, node::Box>) {
                    container("box", n.elements);
                } else if constexpr (std::is_same_v<T, node::Indentation>) {
                    container(fmt::format("indentation:{}", n.chars), n.content);
                } else if constexpr (std::is_same_v<T, node::Alignment>) {
                    container("alignment:" + n.align, n.content);
                } else if constexpr (std::is_same_v<T, node::Block>) {
                    container(fmt::format("block:{}", model::feature_name(n.feature)), n.children);
                } else if constexpr (std::is_same_v<T, node::Table>) {
                    container("table", n.content);
                } else {
                    // An inline node that is itself the node of an element gets this marker, so it
                    // differs from the same node inside a paragraph.
                    push("bare");
                    inline_node(node);
                }
            },
            node.value());
    }

    void inline_nodes(const Nodes& nodes) {
        for (const auto& node : nodes) inline_node(node);
    }

    void inline_elements(const Elements& elements) {
        for (const auto& element : elements) inline_node(element.node);
    }

    // A wrapper writes no token of its own and shows only in the key of the text below it. Around
    // a note or an empty text it therefore leaves no trace. The push and the pop must stay paired,
    // or the format would spread to the nodes that follow.
    void formatted(std::string format, const Child& content) {
        formats_.push_back(std::move(format));
        inline_node(*content);
        formats_.pop_back();
    }

    // The editor keeps no formatting on an atom such as a warichu. Each node of the
    // atom stays one, also where the editor shows their texts as one.
    void atom(std::string open, const Nodes& nodes) {
        push(std::move(open));
        // Sets the outer formats aside, so text within the atom is keyed only by wrappers inside
        // it. They must be put back before the next sibling is visited.
        auto outer = std::exchange(formats_, {});
        for (const auto& node : nodes) {
            push("part");
            inline_node(node);
        }
        formats_ = std::move(outer);
        push(")");
    }

    void inline_node(const VrtIrNode& node) {
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, node::Text>) {
                    text(n.text);
                } else if constexpr (std::is_same_v<T, node::Ruby>) {
                    // The marker before each base node keeps neighbours apart: 漢 and 字 with the
                    // reading かんじ give base, text[]:漢, base, text[]:字, reading:かんじ. Unlike in an
                    // atom, the formats around the ruby still apply to its base.
                    for (const auto& base : n.base) {
                        push("base");
                        inline_node(base);
                    }
                    push("reading:" + n.text);
                } else if constexpr (std::is_same_v<T, node::Bold>) {
                    formatted("bold", n.content);
                } else if constexpr (std::is_same_v<T, node::Italic>) {
                    formatted("italic", n.content);
                } else if constexpr (std::is_same_v<T, node::Underline>) {
                    formatted("underline", n.content);
                } else if constexpr (std::is_same_v<T, node::Color>) {
                    formatted("color=" + n.color, n.content);
                } else if constexpr (std::is_same_v<T, node::BackgroundColor>) {
                    formatted("background_color=" + n.color, n.content);
                } else if constexpr (std::is_same_v<T, node::Emphasis>) {
                    formatted("emphasis=" + n.style, n.content);
                } else if constexpr (std::is_same_v<T, node::SideLine>) {
                    formatted("side_line", n.content);
                } else if constexpr (std::is_same_v<T, node::FontSize>) {
                    formatted(fmt::format("font_size={}", n.level), n.content);
                } else if constexpr (std::is_same_v<T, node::FontFamily>) {
                    formatted("font_family=" + n.family, n.content);
                } else if constexpr (std::is_same_v<T, node::Box>) {
                    // Within a line a box counts as a format and not as a container, and the ids
                    // of its elements give no tokens.
                    formats_.push_back("box");
                    inline_elements(n.elements);
                    formats_.pop_back();
                } else if constexpr (std::is_same_v<T, node::Note>) {
                    push("note:" + n.text);
                } else if constexpr (std::is_same_v<T, node::Kaeriten>) {
                    push("kaeriten:" + n.text);
                } else if constexpr (std::is_same_v<T, node::Gaiji>) {
                    push("gaiji:" + n.text);
                } else if constexpr (std::is_same_v<T, node::Image>) {
                    push(fmt::format("image:{}:{}", n.src, n.alt));
                } else if constexpr (std::is_same_v<T, node::Warichu>) {
                    atom("warichu(", n.nodes);
                } else if constexpr (std::is_same_v<T, node::Paragraph>) {
                    // A paragraph met inside a line adds no token, so its text joins the text
                    // around it when the formats agree.
                    inline_nodes(n.nodes);
                } else if constexpr (std::is_same_v<T, node::Heading>) {
                    inline_nodes(n.content);
                } else if constexpr (std::is_same_v<T, node::Root>) {
                    inline_elements(n.elements);
                } else if constexpr (std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                                     std::is_same_v<T, node::Table>) {
                    inline_elements(n.content);
                } else if constexpr (std::is_same_v<T, node::Block>) {
                    inline_elements(n.children);
                }
                // A page break, rule or video inside running text shows nothing.
            },
            node.value());
    }
};

// Characters of Japanese manuscripts, with the notation's own brackets, a
// character outside the basic plane, and the characters JSON escapes.
constexpr std::array<std::string_view, 40> CHARACTERS = {
    "吾", "輩", "は", "猫", "で", "あ", "る", "。", "名", "前", "ま", "だ", "無", "い",
    "、", "ど", "こ", "で", "生", "れ", "ア", "ヴ", "ー", "々", "〆", "ヶ", "　", "｜",
    "《", "》", "［", "＃", "］", "※",  "𠮷", "a",  "1",  "\"", "\\", "\n",
};
// The pool for ruby readings, separate from the one above so that readings hold kana only.
constexpr std::array<std::string_view, 10> READINGS = {"か", "な", "よ", "み", "ね", "こ", "と", "う", "ゃ", "ー"};

// The order of the draws decides the document. Adding, removing or moving a draw changes what each
// seed yields, and so which document a reported seed rebuilds. The standard leaves the method of
// uniform_int_distribution open, so another standard library may build other documents from the
// same seed. The engine is held by reference and must outlive the generator.
class Generator {
public:
    explicit Generator(std::mt19937_64& random) : random_(random) {}

    // Up to seven blocks plus one more, so the root has at least one element.
    VrtIrNode document() {
        Elements top = blocks(3, 7);
        top.push_back(elem(block(3)));
        return node::Root{std::move(top)};
    }

private:
    std::mt19937_64& random_;

    // Gives 0 to count - 1, so count must be at least 1.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    // With 15 the draws 0 to 14 out of 0 to 99 count as a hit.
    bool chance(int percent) { return pick(100) < percent; }

    // Joins 0 to longest entries of the pool, so the result may be empty. Whole entries are taken,
    // which keeps multi-byte characters intact; the length counts characters, not bytes.
    std::string chars(const auto& pool, int longest) {
        std::string out;
        for (int i = pick(longest + 1); i > 0; --i)
            out += pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
        return out;
    }
    std::string words(int longest = 6) { return chars(CHARACTERS, longest); }
    std::string reading() { return chars(READINGS, 5); }
    // Never empty: the editor keeps no empty video source.
    std::string name() { return "n" + words(3); }
    // A colour or family the editor shows, or one that shows nothing.
    std::string style_name() { return chance(15) ? "" : name(); }

    VrtIrNode wrapper(VrtIrNode inner) {
        Child content(std::move(inner));
        switch (pick(9)) {
            case 0: return node::Bold{std::move(content)};
            case 1: return node::Italic{std::move(content)};
            case 2: return node::Underline{std::move(content)};
            case 3: return node::Color{style_name(), std::move(content)};
            case 4: return node::BackgroundColor{style_name(), std::move(content)};
            case 5: return node::Emphasis{chance(80) ? "﹅" : words(1), std::move(content)};
            case 6: return node::SideLine{"line", std::move(content)};
            case 7: {
                // The levels the editor shows, and 0 and levels beyond them, which it does not.
                constexpr std::array<std::int8_t, 11> levels = {-128, -7, -3, -2, -1, 0, 1, 2, 3, 5, 127};
                // The bound of the draw has to match the size of the array above.
                return node::FontSize{levels[static_cast<std::size_t>(pick(11))], std::move(content)};
            }
            default: return node::FontFamily{style_name(), std::move(content)};
        }
    }

    // At depth 0 the base is one or two text nodes, which ends the recursion. Deeper down the same
    // happens in 60 of 100 cases, and otherwise one to three mixed nodes are drawn, among them a
    // ruby in the base of this one.
    VrtIrNode ruby(int depth) {
        Nodes base;
        if (depth == 0 || chance(60)) {
            for (int i = pick(2) + 1; i > 0; --i) base.push_back(text(words()));
        } else {
            for (int i = pick(3) + 1; i > 0; --i) {
                switch (pick(5)) {
                    case 0: base.push_back(ruby(depth - 1)); break;
                    case 1: base.push_back(node::Gaiji{words(2)}); break;
                    case 2: base.push_back(wrapper(text(words()))); break;
                    case 3: base.push_back(node::Note{words()}); break;
                    default: base.push_back(text(words())); break;
                }
            }
        }
        return node::Ruby{std::move(base), reading()};
    }

    VrtIrNode warichu(int depth) {
        Nodes content;
        if (depth == 0 || chance(50)) {
            // One in ten of these is left without content, so that an empty warichu is tested too.
            if (chance(90)) content.push_back(text(words()));
        } else {
            for (int i = pick(3) + 1; i > 0; --i) {
                content.push_back(chance(40) ? para(inline_nodes(depth - 1, 3)) : inline_node(depth - 1));
            }
        }
        return node::Warichu{std::move(content)};
    }

    // One node the editor shows as exactly one inline node.
    VrtIrNode single_inline(int depth) {
        // Cases 0 to 3 are the ones that do not recurse, and at depth 0 only they can be drawn. A
        // new recursive case must come after them, or depth would fall below 0.
        switch (depth == 0 ? pick(4) : pick(7)) {
            case 0: return text(words());
            case 1: return node::Note{words()};
            case 2: return node::Gaiji{words(2)};
            case 3: return node::Kaeriten{chance(50) ? "レ" : words(1)};
            case 4: return ruby(depth - 1);
            case 5: return warichu(depth - 1);
            default: {
                VrtIrNode inner = single_inline(depth - 1);
                return wrapper(std::move(inner));
            }
        }
    }

    VrtIrNode inline_node(int depth) {
        // At depth 0 only text or another leaf can follow, since single_inline(0) does not
        // recurse.
        if (depth == 0) return chance(70) ? text(words()) : single_inline(0);
        switch (pick(14)) {
            case 0:
            case 1:
            case 2: return text(words());
            case 3: return ruby(depth - 1);
            case 4:
            case 5: return wrapper(inline_node(depth - 1));
            case 6: return node::Note{words()};
            case 7: return node::Gaiji{words(2)};
            case 8: return node::Kaeriten{"レ"};
            case 9: return warichu(depth - 1);
            case 10: return node::Image{name(), words()};
            case 11: {
                Elements boxed;
                for (int i = pick(2) + 1; i > 0; --i) {
                    // An element holds one node, so several inline nodes need the paragraph around
                    // them.
                    boxed.push_back(elem(chance(30) ? para(inline_nodes(depth - 1, 2)) : single_inline(depth - 1)));
                }
                return node::Box{std::move(boxed)};
            }
            case 12: {
                // Shapes no editor node stands for: a page break in running text, or
                // a container whose text joins the line.
                if (chance(50)) return chance(50) ? VrtIrNode(node::PageBreak{}) : VrtIrNode(node::Rule{});
                return node::Indentation{1, elements(elem(para(inline_nodes(depth - 1, 2))))};
            }
            default: return para(inline_nodes(depth - 1, 2));
        }
    }

    // May return an empty list. The depth is passed on unchanged, so callers lower it themselves.
    Nodes inline_nodes(int depth, int most) {
        Nodes out;
        for (int i = pick(most + 1); i > 0; --i) out.push_back(inline_node(depth));
        return out;
    }

    // Expects a depth of at least 1, because its children are built one level lower. block calls
    // it only then.
    VrtIrNode container(int depth) {
        Elements children = blocks(depth - 1, 3);
        switch (pick(6)) {
            case 0: return node::Box{std::move(children)};
            // Draws from -1000 to 1000, so negative indentation occurs as well.
            case 1: return node::Indentation{static_cast<std::int32_t>(pick(2001) - 1000), std::move(children)};
            case 2: return node::Alignment{chance(80) ? "right" : words(2), std::move(children)};
            case 3: {
                // The cast relies on the features being numbered from 0 without gaps.
                auto feature = static_cast<model::Feature>(pick(static_cast<int>(model::FEATURE_COUNT)));
                return node::Block{feature, std::move(children)};
            }
            case 4: return node::Table{std::move(children)};
            default: return root(std::move(children));
        }
    }

    VrtIrNode block(int depth) {
        // At depth 0 the draw stops at 6, which leaves out the container. Above that, two of nine
        // draws choose one.
        switch (pick(depth == 0 ? 7 : 9)) {
            case 0:
            // Inline depth does not follow block depth, so a paragraph deep inside containers is
            // as varied as one at the top.
            case 1: return para(inline_nodes(3, 6));
            // Covers all values of the unsigned byte that holds the level.
            case 2: return node::Heading{static_cast<std::uint8_t>(pick(256)), inline_nodes(1, 3)};
            case 3: return node::PageBreak{};
            case 4: return node::Rule{};
            // Both sides are turned into VrtIrNode because a conditional expression needs one
            // common type.
            case 5: return chance(50) ? VrtIrNode(node::Image{name(), words()}) : VrtIrNode(video());
            case 6: return single_inline(2);
            default: return container(depth);
        }
    }

    node::Video video() {
        constexpr std::array<std::string_view, 4> providers = {"youtube", "local", "YouTube", ""};
        return node::Video{name(), std::string(providers[static_cast<std::size_t>(pick(4))])};
    }

    // The depth falls only in container. Starting at 3, at most three containers nest before
    // block(0) offers none.
    Elements blocks(int depth, int most) {
        Elements out;
        for (int i = pick(most + 1); i > 0; --i) out.push_back(elem(block(depth)));
        return out;
    }
};

}  // namespace

// Only a Root has tokens; another node gives an empty list. The move is written out because a
// member of a local object would otherwise be copied on return.
std::vector<std::string> document_tokens(const VrtIrNode& node) {
    TokenWalker walker;
    if (const auto* top = node.as<node::Root>()) walker.block_elements(top->elements);
    return std::move(walker.tokens);
}

// Advances the caller's engine, so a second call with the same engine gives another document.
VrtIrNode random_document(std::mt19937_64& random) { return Generator(random).document(); }

}  // namespace vrt_test
