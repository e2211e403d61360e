// A single-record asset operation in a project of 2,000 nodes of 20 KB each: renaming one
// asset, against reading its one record file and against the flushed write it ends with.
// The rename reads the record by name and never walks the node files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assets/sources.hpp"
#include "project_files/read_text_file.hpp"
#include "types/asset.hpp"
#include "util/atomic_write.hpp"

namespace fs = std::filesystem;
using types::AssetMetadata;

namespace {

const std::string ID = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

class LargeProject {
public:
    LargeProject() : root_(fs::temp_directory_path() / ("asset-lookup-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "nodes");
        fs::create_directories(root_ / "AssetMetadata");
        const std::string body(20 * 1024, 'x');
        for (int i = 0; i < 2000; ++i) {
            const std::string id = fmt::format("0190a1b2-c3d4-7e5f-8a9b-{:012}", i);
            std::ofstream(root_ / "nodes" / (id + ".json"))
                << R"({"id": ")" << id << R"(", "format_version": 1, "content": {"type": "root", "data": ")" << body
                << R"("}})";
        }
        AssetMetadata record;
        record.id = ID;
        record.asset_type = "image";
        record.source = "relative";
        record.path = "resources/a.png";
        record.title = "Cover";
        record.created_at = record.updated_at = "2025-01-01T00:00:00+09:00";
        std::ofstream(record_file()) << record.to_json();
    }
    ~LargeProject() { fs::remove_all(root_); }
    const fs::path& path() const { return root_; }
    fs::path record_file() const { return root_ / "AssetMetadata" / (ID + ".json"); }

private:
    fs::path root_;
};

void BM_ReadOneRecordFile(benchmark::State& state) {
    LargeProject project;
    for (auto _ : state) {
        auto text = project_files::read_text_file(project.record_file());
        benchmark::DoNotOptimize(AssetMetadata::from_json(*text));
    }
}
BENCHMARK(BM_ReadOneRecordFile)->Unit(benchmark::kMicrosecond);

// The write every rename ends with (flushed to disk), for comparison.
void BM_AtomicWriteOfOneRecordFile(benchmark::State& state) {
    LargeProject project;
    const std::string text = project_files::read_text_file(project.record_file()).value();
    for (auto _ : state) {
        if (!util::write_file_atomic(project.record_file(), text)) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_AtomicWriteOfOneRecordFile)->Unit(benchmark::kMicrosecond);

void BM_RenameAssetAmong2000Nodes(benchmark::State& state) {
    LargeProject project;
    int i = 0;
    for (auto _ : state) {
        if (!assets::rename_asset(project.path(), ID, fmt::format("Cover {}", i++)))
            state.SkipWithError("rename failed");
    }
}
BENCHMARK(BM_RenameAssetAmong2000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
