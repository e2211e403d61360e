// What one deletion costs on a large project (10,000 chapters in 5 binds, 2,000 pictures), beside
// adding a node to it: removing one orphan node file, deleting one asset record, and cmd_add_node's
// body. Each removal is of one file laid down outside the measured time; the first removal after
// the open is measured on its own. The payload changes that remove (a reconnect, an externalize,
// the emptying of a trash of one record) are measured on the project the broker opened; beside
// them the open itself, a search started right after it, and the first removal through the
// broker right after an open and once some seconds have passed, and an automatic export that
// replaces the file it wrote before.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app_fsm/export_run.hpp"
#include "broker/broker.hpp"
#include "commands/project/nodes/add_node.hpp"
#include "runtime/task.hpp"
#include "search/search.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int CHAPTERS = 10'000, BINDS = 5, PICTURES = 2'000;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string id_of(int kind, int n) { return fmt::format("0190f5a0-000{}-7000-8000-{:012}", kind, n); }

types::AssetMetadata record(const std::string& id, const std::string& type, const std::string& source,
                            const std::string& path) {
    types::AssetMetadata out;
    out.id = id;
    out.asset_type = type;
    out.source = source;
    out.path = path;
    out.title = id.substr(30);
    out.kind = types::AssetKind::Blob;
    out.created_at = out.updated_at = "2025-01-01T00:00:00+09:00";
    return out;
}

// The project on disk, opened by a broker of its own.
class LargeProject {
public:
    LargeProject() {
        root_ = fs::temp_directory_path() / ("deletion-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path p = folder();
        write(p / "project.json.zarn",
              R"({"id":"0190f5a0-0000-7000-8000-000000000000","software":"ostrel-novelist","version":"0.1.0",)"
              R"("name":"bench","created_at":"2025-01-01T00:00:00+09:00","updated_at":"2025-01-01T00:00:00+09:00"})");
        for (int b = 0; b < BINDS; ++b) {
            types::ProjectBind bind;
            bind.id = id_of(9, b);
            bind.name = fmt::format("Bind {}", b);
            for (int c = b * (CHAPTERS / BINDS); c < (b + 1) * (CHAPTERS / BINDS); ++c) {
                const std::string id = id_of(1, c), node = id_of(2, c);
                write(p / "nodes" / (id + ".json"), R"({"id":")" + id + R"(","format_version":1,"content":{}})");
                write(p / "AssetMetadata" / (id + ".json"),
                      record(id, "text", "managed", "nodes/" + id + ".json").to_json());
                bind.nodes[node] = {node, id, "primary", "wip"};
                bind.edges.push_back({"root", node, fmt::format("0|h{:05}:", c)});
            }
            write(p / "binds" / (bind.id + ".json"), bind.to_json());
        }
        for (int i = 0; i < PICTURES; ++i) {
            const std::string id = id_of(3, i), name = fmt::format("resources/p{}.png", i);
            write(p / name, "png");
            write(p / "AssetMetadata" / (id + ".json"), record(id, "image", "relative", name).to_json());
        }
        auto [state, b] = broker::ZarnBroker::start();
        state_ = std::move(state);
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
        (void)broker::send_and_await(state_, broker::query::OpenProject{{}, p.string()}).value();
    }
    ~LargeProject() {
        state_ = broker::BrokerState{};
        (void)task_.wait();
        fs::remove_all(root_);
    }
    fs::path folder() const { return root_ / "p"; }
    fs::path outside() const { return root_ / "outside"; }
    const broker::BrokerState& state() const { return state_; }

private:
    fs::path root_;
    broker::BrokerState state_;
    runtime::JoinHandle<void> task_;
};

LargeProject& project() {
    static LargeProject made;
    return made;
}

// An orphan node file laid down (as another process would write it), answering its id.
std::string lay_orphan_node(int n) {
    const std::string id = id_of(4, n);
    write(project().folder() / "nodes" / (id + ".json"), "{}");
    return id;
}

// A picture record and its payload in "resources", answering its id.
std::string lay_picture(int n, bool trashed = false) {
    const std::string id = id_of(6, n), name = fmt::format("resources/q{}.png", n);
    write(project().folder() / name, "png");
    auto picture = record(id, "image", "relative", name);
    if (trashed) picture.is_trashed = true;
    write(project().folder() / "AssetMetadata" / (id + ".json"), picture.to_json());
    return id;
}

std::string lay_web_record(int n) {
    const std::string id = id_of(5, n);
    write(project().folder() / "AssetMetadata" / (id + ".json"),
          record(id, "image", "web", "https://example.com/a.png").to_json());
    return id;
}

// The first removal of an open project learns what it keeps: a removal the user makes later
// is the one measured beside it.
void BM_FirstRemovalAfterOpen(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto sitters = broker::ZarnBroker::build_local_sitters(project().folder());
        const std::string id = lay_orphan_node(n++);
        state.ResumeTiming();
        if (!sitters.binder->delete_node(id)) state.SkipWithError("refused");
    }
}
BENCHMARK(BM_FirstRemovalAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveOrphanNodeFile(benchmark::State& state) {
    const auto sitters = broker::ZarnBroker::build_local_sitters(project().folder());
    int n = 1'000'000;
    (void)sitters.binder->delete_node(lay_orphan_node(n++));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = lay_orphan_node(n++);
        state.ResumeTiming();
        if (!sitters.binder->delete_node(id)) state.SkipWithError("refused");
    }
}
BENCHMARK(BM_RemoveOrphanNodeFile)->Unit(benchmark::kMillisecond);

void BM_DeleteAssetRecord(benchmark::State& state) {
    const auto sitters = broker::ZarnBroker::build_local_sitters(project().folder());
    int n = 0;
    (void)sitters.asset->delete_asset(lay_web_record(n++));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = lay_web_record(n++);
        state.ResumeTiming();
        if (!sitters.asset->delete_asset(id)) state.SkipWithError("refused");
    }
}
BENCHMARK(BM_DeleteAssetRecord)->Unit(benchmark::kMillisecond);

// A removal after the broker's own write: cmd_add_node rewrites a bind of 2,000 nodes and adds a
// node file and its record, which the removal then takes in.
void BM_RemoveAfterAddNode(benchmark::State& state) {
    const auto sitters = broker::ZarnBroker::build_local_sitters(project().folder());
    commands::project::nodes::AddNodeRequest request{"章", "text", std::nullopt, id_of(9, 1), std::nullopt};
    const std::string folder = project().folder().string();
    int n = 2'000'000;
    (void)sitters.binder->delete_node(lay_orphan_node(n++));
    for (auto _ : state) {
        state.PauseTiming();
        if (!commands::project::nodes::add_node(request, project().state(), folder)) state.SkipWithError("refused");
        const std::string id = lay_orphan_node(n++);
        state.ResumeTiming();
        if (!sitters.binder->delete_node(id)) state.SkipWithError("refused");
    }
}
BENCHMARK(BM_RemoveAfterAddNode)->Unit(benchmark::kMillisecond);

template <typename Q>
void ask(benchmark::State& state, Q request) {
    if (auto answer = broker::send_and_await(project().state(), std::move(request)); !answer)
        state.SkipWithError(answer.error().c_str());
}

// Reconnected to a file beside it; the previous payload goes.
void BM_ReconnectWithRemoval(benchmark::State& state) {
    int n = 0;
    auto reconnect = [&] {
        const std::string id = lay_picture(n);
        const std::string next = fmt::format("resources/q{}-next.png", n++);
        write(project().folder() / next, "png");
        return broker::query::ReconnectAsset{{}, id, next, true};
    };
    ask(state, reconnect());
    for (auto _ : state) {
        state.PauseTiming();
        auto request = reconnect();
        state.ResumeTiming();
        ask(state, std::move(request));
    }
}
BENCHMARK(BM_ReconnectWithRemoval)->Unit(benchmark::kMillisecond);

// Exported to a file outside the project; the payload inside goes.
void BM_ExternalizeWithRemoval(benchmark::State& state) {
    int n = 100'000;
    fs::create_directories(project().outside());
    auto externalize = [&] {
        const std::string id = lay_picture(n);
        return broker::query::ExternalizeAsset{
            {}, id, (project().outside() / fmt::format("e{}.png", n++)).string(), true};
    };
    ask(state, externalize());
    for (auto _ : state) {
        state.PauseTiming();
        auto request = externalize();
        state.ResumeTiming();
        ask(state, std::move(request));
    }
}
BENCHMARK(BM_ExternalizeWithRemoval)->Unit(benchmark::kMillisecond);

// One trashed picture record in the trash, emptied with its payload.
void BM_EmptyTrashOfOneRecord(benchmark::State& state) {
    int n = 200'000;
    (void)lay_picture(n++, true);
    ask(state, broker::query::EmptyTrash{});
    for (auto _ : state) {
        state.PauseTiming();
        (void)lay_picture(n++, true);
        state.ResumeTiming();
        ask(state, broker::query::EmptyTrash{});
    }
}
BENCHMARK(BM_EmptyTrashOfOneRecord)->Unit(benchmark::kMillisecond);

// A plan run on each save, exporting a bind of one chapter over the file it wrote the last time.
void BM_AutomaticExportOverItsFile(benchmark::State& state) {
    const fs::path p = project().folder();
    types::ProjectBind bind;
    bind.id = id_of(9, 99);
    bind.name = "Short";
    const std::string node = id_of(7, 0), asset = id_of(8, 0);
    bind.nodes[node] = {node, asset, "primary", "ready"};
    bind.edges.push_back({"root", node, "0|h00001:"});
    write(p / "binds" / (bind.id + ".json"), bind.to_json());
    write(
        p / "nodes" / (asset + ".json"),
        R"({"id":")" + asset +
            R"(","content":{"type":"root","data":[{"attributes":{"id":"0190f5a0-000b-7000-8000-000000000001","extra":{}},)"
            R"("node":{"type":"paragraph","data":[{"type":"text","data":"猫"}]}}]}})");
    write(p / "config" / "convert.json",
          R"({"cards":[{"id":"bench","name":"auto","format":"txt","target":"exports","trigger":"on_save",)"
          R"("targetBindId":")" +
              bind.id + R"(","options":{}}]})");
    const app_fsm::ExportRun run{"on_save", p.string(), std::nullopt, app_fsm::ExportHistory()};
    // The first run makes the folder "exports", which the next one takes in.
    app_fsm::run_trigger_exports(run);
    app_fsm::run_trigger_exports(run);
    if (!fs::exists(p / "exports" / "auto.txt")) state.SkipWithError("not exported");
    for (auto _ : state) app_fsm::run_trigger_exports(run);
    fs::remove(p / "config" / "convert.json");
}
BENCHMARK(BM_AutomaticExportOverItsFile)->Unit(benchmark::kMillisecond);

// A broker of its own, opening the project as the window does.
class Opener {
public:
    Opener() {
        auto [state, b] = broker::ZarnBroker::start();
        state_ = std::move(state);
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
    }
    ~Opener() {
        state_ = broker::BrokerState{};
        (void)task_.wait();
    }
    bool open() const {
        return broker::send_and_await(state_, broker::query::OpenProject{{}, project().folder().string()}).has_value();
    }
    void close() const { (void)broker::send_and_await(state_, broker::query::CloseProject{}); }
    const broker::BrokerState& state() const { return state_; }

private:
    broker::BrokerState state_;
    runtime::JoinHandle<void> task_;
};

// The project's own broker has learnt what it keeps, so that no learning of its runs meanwhile.
void settle() {
    (void)broker::send_and_await(project().state(), broker::query::DeleteNode{{}, lay_orphan_node(5'000'000)});
}

void BM_OpenProject(benchmark::State& state) {
    settle();
    const Opener opener;
    for (auto _ : state) {
        if (!opener.open()) state.SkipWithError("not opened");
        state.PauseTiming();
        opener.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(20);

// A rare word, in none of the chapters: every node file is read.
void BM_SearchRightAfterOpen(benchmark::State& state) {
    settle();
    const Opener opener;
    const std::string folder = project().folder().string();
    for (auto _ : state) {
        state.PauseTiming();
        if (!opener.open()) state.SkipWithError("not opened");
        state.ResumeTiming();
        benchmark::DoNotOptimize(search::search_project_content(folder, "猫又"));
        state.PauseTiming();
        opener.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchRightAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

// The writer's first removal of a chapter, at once after the open and once `wait` seconds passed.
void first_removal_through_the_broker(benchmark::State& state, std::chrono::seconds wait, int n) {
    const Opener opener;
    for (auto _ : state) {
        state.PauseTiming();
        if (!opener.open()) state.SkipWithError("not opened");
        const std::string id = lay_orphan_node(n++);
        std::this_thread::sleep_for(wait);
        state.ResumeTiming();
        if (!broker::send_and_await(opener.state(), broker::query::DeleteNode{{}, id})) state.SkipWithError("refused");
        state.PauseTiming();
        opener.close();
        state.ResumeTiming();
    }
}
void BM_FirstRemovalRightAfterOpen(benchmark::State& state) {
    first_removal_through_the_broker(state, std::chrono::seconds(0), 3'000'000);
}
BENCHMARK(BM_FirstRemovalRightAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_FirstRemovalFiveSecondsAfterOpen(benchmark::State& state) {
    first_removal_through_the_broker(state, std::chrono::seconds(5), 4'000'000);
}
BENCHMARK(BM_FirstRemovalFiveSecondsAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddNode(benchmark::State& state) {
    commands::project::nodes::AddNodeRequest request{"章", "text", std::nullopt, id_of(9, 0), std::nullopt};
    const std::string folder = project().folder().string();
    for (auto _ : state) {
        if (!commands::project::nodes::add_node(request, project().state(), folder)) state.SkipWithError("refused");
    }
}
BENCHMARK(BM_AddNode)->Unit(benchmark::kMillisecond);

}  // namespace
