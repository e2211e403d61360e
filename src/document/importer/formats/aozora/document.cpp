#include "importer/formats/aozora/document.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "importer/formats/aozora/parser.hpp"
#include "text/newline.hpp"

namespace importer::formats::aozora::parser {
namespace {

using model::vrt_document::VrtIrDocument;
using model::vrt_document::VrtIrSection;
using namespace vrt_ir;

constexpr std::string_view COLOPHON_MARKER = "底本：";
constexpr std::string_view FIRST_SECTION_TITLE = "はじめに";
constexpr std::string_view UNTITLED = "無題";

bool is_blank(std::string_view line) {
    std::int32_t at = 0;
    auto length = static_cast<std::int32_t>(line.size());
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(line.data(), at, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

// The first two non-blank lines, each taken unless it holds an annotation.
void find_title_and_author(std::string_view text, std::optional<std::string>& title,
                           std::optional<std::string>& author) {
    std::size_t seen = 0;
    std::size_t from = 0;
    while (auto line = text::newline::next_line(text, from)) {
        if (is_blank(*line)) continue;
        std::optional<std::string> value;
        if (line->find("［＃") == std::string_view::npos) value = std::string(*line);
        (seen == 0 ? title : author) = std::move(value);
        if (++seen == 2) return;
    }
}

// The paragraph of a heading's line, alone or inside the line's one-line indentation and
// alignment, or nothing.
VrtIrElement* heading_line(VrtIrElement& element) {
    if (element.node.as<node::Paragraph>()) return &element;
    Elements* wrapped = nullptr;
    if (auto* indentation = element.node.as<node::Indentation>()) wrapped = &indentation->content;
    if (auto* alignment = element.node.as<node::Alignment>()) wrapped = &alignment->content;
    if (!wrapped || wrapped->size() != 1) return nullptr;
    return heading_line(wrapped->front());
}

// The parser follows each heading with its line's paragraph; the document keeps that paragraph
// as the heading (with the paragraph's id), so the heading shows and exports once, in the
// place of the line, inside the line's one-line indentation and alignment as its text was.
void keep_as_heading(VrtIrElement& line, std::uint8_t level) {
    if (auto* paragraph = heading_line(line)) {
        *paragraph = VrtIrElement{std::move(paragraph->attributes),
                                  node::Heading{level, std::move(paragraph->node.as<node::Paragraph>()->nodes)}};
    }
}

// Headings inside blocks open no section; they are kept as headings all the same.
void keep_nested_headings(Elements& elements);

void keep_nested_headings(VrtIrElement& element) {
    std::visit(
        [](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                          std::is_same_v<T, node::Table>) {
                keep_nested_headings(value.content);
            } else if constexpr (std::is_same_v<T, node::Box>) {
                keep_nested_headings(value.elements);
            } else if constexpr (std::is_same_v<T, node::Block>) {
                keep_nested_headings(value.children);
            }
        },
        element.node.value());
}

void keep_nested_headings(Elements& elements) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (const auto* heading = elements[i].node.as<node::Heading>(); heading && i + 1 < elements.size()) {
            const auto level = heading->level;
            elements[kept] = std::move(elements[++i]);
            keep_as_heading(elements[kept++], level);
            continue;
        }
        keep_nested_headings(elements[i]);
        if (kept != i) elements[kept] = std::move(elements[i]);
        ++kept;
    }
    elements.resize(kept);
}

// What a heading of the parse shows, its words as one text: taken, not copied.
std::string title_of(node::Heading& heading) {
    if (heading.content.size() == 1) {
        if (auto* words = heading.content.front().as<node::Text>()) return std::move(words->text);
    }
    return visible_text(heading.content);
}

// Splits the root's elements into sections as they come: a section at each heading, one before
// the first, empty ones dropped (a section opens at its first element). Each element goes to
// the sink at once; after a failure there, nothing more goes and the failure is kept.
class SectionSplitter final : public ElementSink {
public:
    explicit SectionSplitter(SectionSink& sink) : sink_(sink) {}

    void add(VrtIrElement element) override {
        if (auto* heading = element.node.as<node::Heading>()) {
            close_section();
            auto title = title_of(*heading);
            title_ = title.empty() ? std::string(UNTITLED) : std::move(title);
            level_ = heading->level;
            after_heading_ = heading->level;
            return;
        }
        if (after_heading_) {
            keep_as_heading(element, *after_heading_);
            after_heading_.reset();
        } else {
            keep_nested_headings(element);
        }
        if (!open_section()) return;
        status_ = sink_.add(std::move(element));
    }

    // A block's elements are kept as keep_nested_headings keeps a held block's: a heading with
    // the element after it, so a heading waits for that one.
    void open_block(BlockKind kind, VrtIrElement block) override {
        if (status_) status_ = sink_.open_block(kind, std::move(block));
    }

    void add_into_block(BlockKind kind, VrtIrElement element) override {
        auto& waiting = waiting_heading(kind);
        if (waiting) {
            const auto level = waiting->node.as<node::Heading>()->level;
            waiting.reset();
            keep_as_heading(element, level);
        } else if (element.node.as<node::Heading>()) {
            waiting = std::move(element);
            return;
        } else {
            keep_nested_headings(element);
        }
        if (status_) status_ = sink_.add_into_block(kind, std::move(element));
    }

    void add_into_warichu(node::Paragraph paragraph) override {
        if (status_) status_ = sink_.add_into_warichu(std::move(paragraph));
    }

    void close_block(BlockKind kind, std::optional<BlockKind> into) override {
        // A heading last in its block stays as it is.
        if (auto& waiting = waiting_heading(kind); waiting) {
            if (status_) status_ = sink_.add_into_block(kind, std::move(*waiting));
            waiting.reset();
        }
        // A heading followed by the warichu closed after it goes, as in a held block.
        if (into) waiting_heading(*into).reset();
        after_heading_.reset();
        if (!into && !open_section()) return;
        if (status_) status_ = sink_.close_block(kind, into);
    }

    Result<void> finish() {
        close_section();
        return std::move(status_);
    }

private:
    // Whether the section the next element goes to is open, opened now if need be.
    bool open_section() {
        if (!status_) return false;
        if (!open_) {
            status_ = sink_.open(std::move(title_), level_);
            open_ = true;
        }
        return static_cast<bool>(status_);
    }

    void close_section() {
        after_heading_.reset();
        if (!std::exchange(open_, false)) return;
        if (status_) status_ = sink_.close();
    }

    SectionSink& sink_;
    // The title and level of the section the next element opens, if none is open.
    std::string title_{FIRST_SECTION_TITLE};
    std::uint8_t level_ = 0;
    bool open_ = false;
    // The level of the heading just placed: the element after it is its line.
    std::optional<std::uint8_t> after_heading_;
    std::optional<VrtIrElement>& waiting_heading(BlockKind kind) {
        return waiting_headings_[static_cast<std::size_t>(kind)];
    }
    // A heading inside each open block, until the element after it comes.
    std::array<std::optional<VrtIrElement>, BLOCK_KINDS> waiting_headings_;
    Result<void> status_;
};

// Keeps every section, for a document in hand.
class SectionList final : public SectionSink {
public:
    Result<void> open(std::string title, std::uint8_t level) override {
        sections_.push_back({std::move(title), {}, level});
        return {};
    }
    Result<void> add(VrtIrElement element) override {
        sections_.back().elements.push_back(std::move(element));
        return {};
    }
    Result<void> open_block(BlockKind kind, VrtIrElement block) override {
        held(kind) = std::move(block);
        return {};
    }
    Result<void> add_into_block(BlockKind kind, VrtIrElement element) override {
        block_elements(held(kind)->node)->push_back(std::move(element));
        return {};
    }
    Result<void> add_into_warichu(node::Paragraph paragraph) override {
        held(BlockKind::Warichu)->node.as<node::Warichu>()->nodes.push_back(std::move(paragraph));
        return {};
    }
    Result<void> close_block(BlockKind kind, std::optional<BlockKind> into) override {
        auto block = std::move(*held(kind));
        held(kind).reset();
        if (auto* elements = block_elements(block.node)) elements->shrink_to_fit();
        if (into) return add_into_block(*into, std::move(block));
        return add(std::move(block));
    }
    Result<void> close() override {
        // Grown by doubling, a long text's sections would keep twice their room.
        sections_.back().elements.shrink_to_fit();
        return {};
    }
    std::vector<VrtIrSection> take() { return std::move(sections_); }

private:
    std::optional<VrtIrElement>& held(BlockKind kind) { return open_[static_cast<std::size_t>(kind)]; }

    std::vector<VrtIrSection> sections_;
    std::array<std::optional<VrtIrElement>, BLOCK_KINDS> open_;
};

}  // namespace

Result<DocumentHead> parse_in_sections(std::string_view text, SectionSink& sink) {
    SectionSplitter sections(sink);
    auto parsed = parse_elements(text, true, sections);
    if (!parsed) return err(std::move(parsed.error()));
    if (auto taken = sections.finish(); !taken) return err(std::move(taken.error()));
    DocumentHead head;
    find_title_and_author(text, head.title, head.author);
    if (auto at = text.rfind(COLOPHON_MARKER); at != std::string_view::npos)
        head.colophon = std::string(text.substr(at));
    return head;
}

Result<VrtIrDocument> parse_to_document(std::string_view text) {
    SectionList sections;
    auto head = parse_in_sections(text, sections);
    if (!head) return err(std::move(head.error()));
    VrtIrDocument document;
    document.sections = sections.take();
    document.title = std::move(head->title);
    document.author = std::move(head->author);
    document.colophon = std::move(head->colophon);
    return document;
}

Result<DocumentSummary> summarize_document(std::string_view text) {
    auto sections = count_sections(text);
    if (!sections) return err(std::move(sections.error()));
    DocumentSummary summary;
    find_title_and_author(text, summary.title, summary.author);
    summary.section_count = *sections;
    return summary;
}

}  // namespace importer::formats::aozora::parser
