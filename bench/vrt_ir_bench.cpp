// The editor save path on a large node: normalise the editor's document into
// the stored form, then read it back as the schema check.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "importer/core/tiptap.hpp"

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
        auto stored = importer::core::tiptap::normalize_content_to_vir_value(doc);
        auto checked = importer::core::vrt_ir::VrtIrNode::from_json_value(*stored);
        benchmark::DoNotOptimize(checked);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
}
BENCHMARK(BM_NormaliseAndSchemaCheck)->Unit(benchmark::kMillisecond);

void BM_LoadForEditor(benchmark::State& state) {
    const json::Value stored = *importer::core::tiptap::normalize_content_to_vir_value(editor_document(1 << 20));
    for (auto _ : state) {
        auto node = importer::core::vrt_ir::VrtIrNode::from_json_value(stored);
        auto doc = importer::core::tiptap::vir_to_tiptap(*node);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_LoadForEditor)->Unit(benchmark::kMillisecond);

}  // namespace
