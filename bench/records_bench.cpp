// Reading and writing the project records at the sizes a long manuscript reaches.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"

using namespace types;

namespace {

// Times parsing and serialising of binds and asset bundles, without touching the disk. Two
// generators build the records in memory from a count alone, so equal arguments give equal input.
// Each benchmark prepares its text, value or record before the loop, which leaves the conversion
// or lookup alone in the measured time.
ProjectBind large_bind(int nodes) {
    ProjectBind bind{"0193b7e2-6d10-7a55-b1c4-2e9f8a7b6c50", "Main Bind", {}, {}, {}};
    for (int i = 0; i < nodes; ++i) {
        // Padding to twelve digits keeps the id at the 36 characters of a UUID: 7 ends in
        // 000000000007.
        const auto id = fmt::format("0193b7e3-0a42-7c19-9e8d-{:012}", i);
        const auto asset = fmt::format("0193b7e3-0b77-7d01-8f3a-{:012}", i);
        bind.nodes[id] = VirtualNode{id, asset, "primary", "wip"};
        // Makes chains of ten: node 0 hangs from root, 1 from 0, up to 9 from 8, then node 10
        // starts again at root. Since 0 takes the root branch, back() is not reached while edges
        // is empty. Five digits keep the text order of the keys equal to the numeric order up to
        // 99999.
        bind.edges.push_back({i % 10 == 0 ? "root" : bind.edges.back().child, id, fmt::format("0|h{:05}:", i)});
        bind.primary_asset_ids.push_back(asset);
    }
    return bind;
}

ProjectAssets large_assets(int count) {
    ProjectAssets bundle;
    for (int i = 0; i < count; ++i) {
        AssetMetadata record;
        record.id = fmt::format("01952f3a-7c41-7d2e-9a0b-{:012}", i);
        record.asset_type = "text";
        record.source = "relative";
        record.path = "nodes/" + record.id + ".json";
        record.title = fmt::format("第{}章", i);
        record.is_trashed = false;
        record.kind = AssetKind::Composite;
        record.created_at = "2025-03-01T09:30:12.123456+09:00";
        record.updated_at = record.created_at;
        record.meta = json::Value::object({{"format", "mp4"}});
        // std::move is only a cast here, so the key is still read from an intact id before the
        // record is moved into the map.
        bundle.assets[record.id] = std::move(record);
    }
    return bundle;
}

void BM_BindFromText(benchmark::State& state) {
    const auto text = large_bind(static_cast<int>(state.range(0))).to_json();
    for (auto _ : state) benchmark::DoNotOptimize(ProjectBind::from_json(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BindFromText)->Arg(500)->Arg(5000);

void BM_BindFromValue(benchmark::State& state) {
    // Parsing is done once, outside the loop; set against BM_BindFromText at 5000, the time shows
    // what the text stage adds.
    const auto value = *json::parse(large_bind(static_cast<int>(state.range(0))).to_json());
    for (auto _ : state) benchmark::DoNotOptimize(ProjectBind::from_value(value));
}
BENCHMARK(BM_BindFromValue)->Arg(5000);

void BM_BindToJson(benchmark::State& state) {
    const auto bind = large_bind(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bind.to_json());
}
BENCHMARK(BM_BindToJson)->Arg(5000);

void BM_FirstNode(benchmark::State& state) {
    const auto bind = large_bind(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bind.find_first_node_id());
}
BENCHMARK(BM_FirstNode)->Arg(5000);

void BM_AssetsFromText(benchmark::State& state) {
    const auto text = large_assets(static_cast<int>(state.range(0))).to_compact_json();
    for (auto _ : state) benchmark::DoNotOptimize(ProjectAssets::from_json(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AssetsFromText)->Arg(2000);

void BM_AssetsToCompactJson(benchmark::State& state) {
    const auto bundle = large_assets(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bundle.to_compact_json());
}
BENCHMARK(BM_AssetsToCompactJson)->Arg(2000);

}  // namespace
