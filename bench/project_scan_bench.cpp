// The consistency scan and the resource cleanup on a generated project of
// N nodes, each with an asset record, a node file and a payload in "resources".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "init/init.hpp"
#include "scan/scan.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using types::AssetMetadata;
using types::ProjectBind;
using types::VirtualNode;

namespace {

// Builds a throwaway project in the temporary folder and times two passes over it, at 100 and at
// 1000 nodes. Each benchmark generates its own tree before its loop and removes it afterwards, so
// neither step is in the measured time. The bind, the asset records and the node files share one
// id per node, which ties the three together.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

fs::path generate_project(int nodes) {
    std::string pattern = (fs::temp_directory_path() / "scan-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so the pattern has to be a
    // writable, named string.
    fs::path root = ::mkdtemp(pattern.data());
    (void)init::create_project(root, "bench");
    // Leaves main.json, written below once the bind holds its nodes, as the folder's single file.
    fs::remove_all(root / "binds");
    fs::create_directories(root / "binds");
    ProjectBind bind{"main", "Main", {}, {}, {}};
    for (int i = 0; i < nodes; ++i) {
        std::string id = util::new_uuid_v7_text();
        AssetMetadata record;
        record.id = id;
        record.asset_type = "image";
        record.source = "relative";
        record.path = "resources/" + id + ".png";
        record.title = "scene";
        write(root / "AssetMetadata" / (id + ".json"), record.to_json());
        write(root / record.path, "payload");
        write(root / "nodes" / (id + ".json"), R"({"id": ")" + id +
                                                   R"(", "format_version": 1, "content": {"type": "root", "data": ")" +
                                                   std::string(2000, 'x') + R"("}})");
        // The same id stands for the node and for its asset, so it also names the record and node
        // file written above.
        bind.nodes[id] = VirtualNode{id, id, "primary", "wip"};
    }
    write(root / "binds" / "main.json", bind.to_json());
    return root;
}

void BM_ScanProjectConsistency(benchmark::State& state) {
    fs::path root = generate_project(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scan::scan_project_consistency(root));
    fs::remove_all(root);
}
BENCHMARK(BM_ScanProjectConsistency)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CleanupUnusedResources(benchmark::State& state) {
    fs::path root = generate_project(static_cast<int>(state.range(0)));
    // The tree is not rebuilt between iterations: what one pass changes, the next one finds
    // changed.
    for (auto _ : state) benchmark::DoNotOptimize(scan::cleanup_unused_resources(root));
    fs::remove_all(root);
}
BENCHMARK(BM_CleanupUnusedResources)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
