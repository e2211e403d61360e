// The editor save path on a large node: normalise the editor's document into
// the stored form, then read it back as the schema check. And the import's node files: every
// section of the real texts written as JSON text, through JSON values and straight from the tree.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "importer/formats/aozora/document.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "model/tiptap.hpp"
#include "model/vrt_document.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

// About `bytes` of editor JSON text: paragraphs of marked and ruby text.
json::Value editor_document(std::size_t bytes) {
    json::Value content = json::Value::array();
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        json::Value paragraph = {
            {"type", "paragraph"},
            {"attrs", {{"id", fmt::format("0190f0a2-3b4c-7d5e-8f60-{:012x}", i)}}},
            {"content",
             json::Value::array({
                 {{"type", "text"}, {"text", "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"}},
                 {{"type", "text"},
                  {"text", "漢字"},
                  {"marks",
                   json::Value::array({{{"type", "bold"}}, {{"type", "ruby"}, {"attrs", {{"ruby", "かんじ"}}}}})}},
                 {{"type", "gaiji"}, {"attrs", {{"name", "※［＃「口＋世」］"}}}},
             })}};
        size += paragraph.dump().size();
        content.push_back(std::move(paragraph));
    }
    return {{"type", "doc"}, {"content", std::move(content)}};
}

void BM_NormaliseAndSchemaCheck(benchmark::State& state) {
    const json::Value doc = editor_document(1 << 20);
    const std::size_t text_size = doc.dump().size();
    for (auto _ : state) {
        auto stored = model::tiptap::normalize_content_to_vir_value(doc);
        auto checked = model::vrt_ir::VrtIrNode::from_json_value(*stored);
        benchmark::DoNotOptimize(checked);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
}
BENCHMARK(BM_NormaliseAndSchemaCheck)->Unit(benchmark::kMillisecond);

void BM_LoadForEditor(benchmark::State& state) {
    const json::Value stored = *model::tiptap::normalize_content_to_vir_value(editor_document(1 << 20));
    for (auto _ : state) {
        auto node = model::vrt_ir::VrtIrNode::from_json_value(stored);
        auto doc = model::tiptap::vir_to_tiptap(*node);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_LoadForEditor)->Unit(benchmark::kMillisecond);

using model::vrt_document::VrtIrDocument;
namespace vrt_ir = model::vrt_ir;

// The documents of the corpus texts the strict parse takes, as an import holds them.
const std::vector<VrtIrDocument>& corpus_documents() {
    static const std::vector<VrtIrDocument> documents = [] {
        std::vector<VrtIrDocument> out;
        for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CORPUS_DIR)) {
            if (entry.path().extension() != ".txt") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
            if (auto document = importer::formats::aozora::parser::parse_to_document(text))
                out.push_back(std::move(*document));
        }
        if (out.empty()) throw std::runtime_error("no strict-parsable corpus texts in " OSTREL_CORPUS_DIR);
        return out;
    }();
    return documents;
}

// Writes every section's root node as a pretty node-file content; counts the bytes written.
template <class WriteSection>
void write_corpus_sections(benchmark::State& state, WriteSection write_section) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& document : corpus_documents()) {
            for (const auto& section : document.sections) {
                std::string out;
                write_section(out, section.elements);
                bytes += out.size();
                benchmark::DoNotOptimize(out);
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Copies the section into a root node, builds its JSON value and writes that.
void BM_WriteSectionsThroughValues(benchmark::State& state) {
    write_corpus_sections(state, [](std::string& out, const vrt_ir::Elements& elements) {
        out = json::to_pretty(vrt_ir::VrtIrNode(vrt_ir::node::Root{elements}).to_json_value());
    });
}
BENCHMARK(BM_WriteSectionsThroughValues)->Unit(benchmark::kMillisecond);

// The same text written straight from the section's elements.
void BM_WriteSectionsFromTheTree(benchmark::State& state) {
    write_corpus_sections(state, [](std::string& out, const vrt_ir::Elements& elements) {
        json::PrettyWriter writer(out);
        vrt_ir::write_root_json(writer, elements);
    });
}
BENCHMARK(BM_WriteSectionsFromTheTree)->Unit(benchmark::kMillisecond);

}  // namespace
