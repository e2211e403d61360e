#include "importer/import_file.hpp"

#include <thread>
#include "importer/formats/aozora/document.hpp"
#include "importer/formats/aozora/parser.hpp"
#include "importer/formats/plain/plain.hpp"
#include "importer/persistence/save_document.hpp"
#include "model/vrt_document.hpp"
#include "project_files/read_text_file.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"
#include "util/cpus.hpp"

namespace importer {
namespace {

using model::vrt_document::VrtIrDocument;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16_LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16_BE_BOM = "\xFE\xFF";

// Only "aozora" matters, and no character outside ASCII lower-cases to one of its letters,
// so an ASCII comparison decides exactly what full lower-casing would.
bool names_aozora(std::string_view format) {
    constexpr std::string_view AOZORA = "aozora";
    if (format.size() != AOZORA.size()) return false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != AOZORA[i]) return false;
    }
    return true;
}

bool looks_aozora(std::string_view text) {
    return text.find("《") != std::string_view::npos || text.find("［＃") != std::string_view::npos;
}

// A file's text as the import reads it, and whether it is read as Aozora-style.
struct ReadText {
    std::string text;
    bool aozora = false;
};

Result<ReadText> read_text(const std::string& file_path, const std::optional<std::string>& format_override) {
    // What the CPUs do from here tells how many threads the decode and the syncs may take,
    // without waiting.
    util::begin_cpu_window();
    auto bytes = project_files::read_file_bytes(file_path);
    if (!bytes) return err(bytes.error());
    auto decoded = decode_import_bytes(*bytes);
    // Its room is given back: the parse that follows holds the text alone.
    *bytes = std::string();
    // The import reads a UTF-8 file with a byte-order mark as the same text without it.
    std::string text = std::move(decoded.text);
    if (!decoded.converted && text.starts_with(UTF8_BOM)) text.erase(0, UTF8_BOM.size());
    text::newline::normalize_newline_code_in_place(text);
    bool aozora = format_override ? names_aozora(*format_override) : decoded.converted || looks_aozora(text);
    return ReadText{std::move(text), aozora};
}

constexpr std::string_view AOZORA_FORMAT = "Aozora Bunko";
constexpr std::string_view PLAIN_FORMAT = "Plain Text";

// The last normal component of a path, as a path library sees it: trailing slashes and "."
// components do not count; "..", "/" and the empty path have none.
std::optional<std::string_view> last_normal_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            last = std::nullopt;
        } else if (part == ".") {
            // A leading "." is a component of its own; later ones vanish.
            if (first) last = std::nullopt;
        } else if (!part.empty()) {
            last = part;
        }
        if (!part.empty()) first = false;
        start = end + 1;
    }
    return last;
}

}  // namespace

DecodedText decode_import_bytes(std::string_view bytes) {
    namespace enc = text::encoding;
    if (enc::is_valid_utf8(bytes)) return {std::string(bytes), false};
    if (bytes.starts_with(UTF8_BOM)) return {enc::decode_utf8(bytes.substr(UTF8_BOM.size())), true};
    if (bytes.starts_with(UTF16_LE_BOM)) return {enc::decode_utf16le(bytes.substr(UTF16_LE_BOM.size())), true};
    if (bytes.starts_with(UTF16_BE_BOM)) return {enc::decode_utf16be(bytes.substr(UTF16_BE_BOM.size())), true};
    // A long text is most of the import's wait before its parse: it is decoded on the CPUs the
    // process has to itself. On a machine with none idle the pieces' threads would only take
    // turns with the work already there, at the cost of their starts and of a text spread over
    // other CPUs' caches for the parse to fetch: it is decoded on this thread alone.
    return {enc::decode_shift_jis_in_pieces(bytes, util::idle_cpus_at_once()), true};
}

std::string fallback_title(std::string_view file_path) {
    auto name = last_normal_component(file_path);
    if (!name) return "Untitled";
    std::string_view stem = *name;
    // A name whose only dot is its first character (".notes") keeps it.
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    if (!text::encoding::is_valid_utf8(stem)) return "Untitled";
    return std::string(stem);
}

namespace {

// The sections of a parse, each written into its node as its elements come.
class SectionsIntoNodes final : public formats::aozora::parser::SectionSink {
    using Kind = formats::aozora::parser::BlockKind;
    static std::size_t number(Kind kind) { return static_cast<std::size_t>(kind); }

public:
    explicit SectionsIntoNodes(persistence::DocumentWriter& writer) : writer_(writer) {}
    Result<void> open(std::string title, std::uint8_t level) override {
        return writer_.begin_node(std::move(title), level);
    }
    Result<void> add(model::vrt_ir::VrtIrElement element) override { return writer_.add_element(std::move(element)); }
    Result<void> open_block(Kind kind, model::vrt_ir::VrtIrElement block) override {
        return writer_.open_block(number(kind), std::move(block));
    }
    Result<void> add_into_block(Kind kind, model::vrt_ir::VrtIrElement element) override {
        return writer_.add_into_block(number(kind), std::move(element));
    }
    Result<void> add_into_warichu(model::vrt_ir::node::Paragraph paragraph) override {
        return writer_.add_node_into_block(number(Kind::Warichu), std::move(paragraph));
    }
    Result<void> close_block(Kind kind, std::optional<Kind> into) override {
        std::optional<std::size_t> target;
        if (into) target = number(*into);
        return writer_.close_block(number(kind), target);
    }
    Result<void> close() override { return writer_.end_node(); }

private:
    persistence::DocumentWriter& writer_;
};

// An Aozora-style text is saved as it is parsed, an element at a time, so neither its whole
// document nor a whole section is ever held; a failed parse leaves no file.
Result<ImportFileResult> import_aozora(const std::string& project_path, std::string_view text,
                                       const std::string& file_path) {
    persistence::DocumentWriter writer(project_path);
    SectionsIntoNodes nodes(writer);
    auto head = formats::aozora::parser::parse_in_sections(text, nodes);
    if (!head) return err(head.error());
    auto saved = writer.finish(head->title.value_or(fallback_title(file_path)), head->colophon);
    if (!saved) return err(saved.error());
    return ImportFileResult{std::move(saved->bind_id), std::move(saved->node_id), std::string(AOZORA_FORMAT)};
}

}  // namespace

Result<ImportFileResult> import_file(const std::string& project_path, const std::string& file_path, bool check_only,
                                     const std::optional<std::string>& format_override) {
    auto read = read_text(file_path, format_override);
    if (!read) return err(read.error());
    if (read->aozora && check_only) {
        // Fails exactly as the parse does, without building anything.
        if (auto counted = formats::aozora::parser::count_sections(read->text); !counted) return err(counted.error());
    }
    if (check_only) {
        return ImportFileResult{"CHECK-ONLY", "CHECK-ONLY", std::string(read->aozora ? AOZORA_FORMAT : PLAIN_FORMAT)};
    }
    if (read->aozora) return import_aozora(project_path, read->text, file_path);
    VrtIrDocument document = formats::plain::PlainFormat::parse(read->text);
    // The document holds its own copies: the text need not stay beside it while it is saved.
    read->text = std::string();
    auto saved = persistence::save_document(project_path, std::move(document), fallback_title(file_path));
    if (!saved) return err(saved.error());
    return ImportFileResult{std::move(saved->bind_id), std::move(saved->node_id), std::string(PLAIN_FORMAT)};
}

// The analysis finds what the import's parse would, without building the document.
Result<ImportAnalysis> analyze_import_file(const std::string& file_path,
                                           const std::optional<std::string>& format_override) {
    auto read = read_text(file_path, format_override);
    if (!read) return err(read.error());
    // Plain text has no title, author or sections: PlainFormat::parse finds none.
    if (!read->aozora) return ImportAnalysis{std::string(PLAIN_FORMAT), {}, {}, 0};
    auto summary = formats::aozora::parser::summarize_document(read->text);
    if (!summary) return err(summary.error());
    return ImportAnalysis{std::string(AOZORA_FORMAT), std::move(summary->title), std::move(summary->author),
                          summary->section_count};
}

}  // namespace importer
