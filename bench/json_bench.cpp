// Parsing, comparing with a value and writing a large generated document (a bind-like tree of
// nodes with Japanese text), writing a real text as one string, and typed reading of many small
// records.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "json/compare_text.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "text/encoding/encoding.hpp"

namespace {

// Times the JSON code on one generated tree and on an array of small records. The tree depends on
// the paragraph count alone, so equal counts give equal trees, and the comparison can hold a
// freshly built tree against the shared text. Each paragraph becomes a heading inside an element:
// for i = 7 the level is 1, the scale 8.5 and the offset -7. Input is prepared before the timed
// loops, so they cover just the parsing, comparing, writing or typed reading.
json::Value make_document(int paragraphs) {
    json::Value root = json::Value::object();
    root["type"] = "root";
    json::Value items = json::Value::array();
    for (int i = 0; i < paragraphs; ++i) {
        json::Value text = json::Value::object();
        text["type"] = "text";
        // The quotes, tab and line feed need escapes in JSON, so writer and parser both leave
        // their plain-character path in each text; the number keeps the texts distinct.
        text["data"] = "吾輩は猫である。名前はまだ無い。\"引用\"\tと改行\n" + std::to_string(i);
        json::Value heading = json::Value::object();
        heading["type"] = "heading";
        heading["data"] = {
            {"level", i % 6}, {"scale", 1.5 + i}, {"offset", -i}, {"content", json::Value::array({text})}};
        json::Value element = json::Value::object();
        element["attributes"] = {{"id", "0193b7e2-5c1a-7f04-8d2e-6a1f0c9b4d37"}, {"extra", json::Value::object()}};
        element["node"] = heading;
        items.push_back(element);
    }
    root["data"] = items;
    return root;
}

const std::string& document_text() {
    // Built on the first call and shared from then on. Callers fetch it before their loop, which
    // keeps the building out of the timings.
    static const std::string text = json::to_pretty(make_document(20000));
    return text;
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        // The result lives inside the loop body, so freeing the parsed tree is timed along with
        // building it.
        auto v = json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The library parser on the same text, for comparison (it neither sees duplicates nor reports
// the system's texts).
void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        auto v = json::Value::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);

// Comparing the stored text with an equal value as the node save does, against BM_Parse.
void BM_MemberEqualsAnEqualValue(benchmark::State& state) {
    // The document sits behind an id member, so the comparison has to get past that one before it
    // reaches content.
    const std::string text = "{\"id\": \"n\", \"content\": " + document_text() + "}";
    // The count must match the one in document_text(); otherwise the two differ and the run
    // reports an error.
    const json::Value expected = make_document(20000);
    for (auto _ : state) {
        bool same = json::member_equals(text, "content", expected);
        if (!same) state.SkipWithError("expected equal");
        benchmark::DoNotOptimize(same);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MemberEqualsAnEqualValue)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    json::Value v = make_document(20000);
    for (auto _ : state) {
        // A new string in each pass, so its growth and release are part of the measured time.
        std::string out = json::to_pretty(v);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
    json::Value v = make_document(20000);
    for (auto _ : state) {
        std::string out = json::to_compact(v);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

// A whole novel's text as one JSON string: Japanese, valid UTF-8, a few escaped line feeds.
void BM_WriteStringOfRealText(benchmark::State& state) {
    std::ifstream in(OSTREL_CORPUS_DIR "/kappa.txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text = text::encoding::decode_shift_jis(bytes);
    // Kept across passes: clear() leaves the capacity in place, so later passes mostly measure
    // escaping and copying, not allocation.
    std::string out;
    for (auto _ : state) {
        out.clear();
        json::append_string(out, text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriteStringOfRealText)->Unit(benchmark::kMicrosecond);

struct Record {
    std::string id, software, version, name, created_at, updated_at;
};

// Binds each key to the string of r that receives it. The keys must match those in the generated
// text, which also carries an unlisted one, theme, with a nested object.
json::Status json_read(json::Deserializer& de, Record& r) {
    return json::read_struct(de, "Record",
                             {json::field("id", r.id), json::field("software", r.software),
                              json::field("version", r.version), json::field("name", r.name),
                              json::field("created_at", r.created_at), json::field("updated_at", r.updated_at)});
}

void BM_ReadRecordsFromText(benchmark::State& state) {
    std::string text = "[";
    for (int i = 0; i < 10000; ++i) {
        // The comma goes before each record but the first, because JSON allows none after the
        // last.
        if (i) text += ',';
        text += R"({"id":"0193b7e2-5c1a-7f04-8d2e-6a1f0c9b4d37","software":"ostrel-novelist","version":"0.1.0",)"
                R"("name":"長編第一稿","created_at":"2025-03-01T09:30:12.123456+09:00",)"
                R"("updated_at":"2025-03-01T09:30:12.123471+09:00","theme":{"dark":true}})";
    }
    text += "]";
    for (auto _ : state) {
        auto r = json::from_text<std::vector<Record>>(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadRecordsFromText)->Unit(benchmark::kMillisecond);

}  // namespace
