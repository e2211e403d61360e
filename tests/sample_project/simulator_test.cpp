#include "sample_project/simulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

#include "export/runner.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "runtime/task.hpp"
#include "sample_project/sample_manuscript.hpp"
#include "scan/scan.hpp"
#include "support/temp_dir.hpp"
#include "types/bind.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
namespace sim = sample_project;
using test_support::read_file;

namespace {

const std::vector<std::string> HEADINGS = {"第一章　出発",   "第二章　風景", "第三章　分かれ道",
                                           "第四章　気づき", "第五章　推理", "第六章　症状",
                                           "第七章　花片",   "第八章　決断", "第九章　ぐるぐる廻る"};
const std::vector<std::size_t> PARAGRAPHS = {32, 24, 60, 65, 11, 25, 35, 60, 59};
const std::string IDEOGRAPHIC_SPACE = "\u3000";

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        lines.emplace_back(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return lines;
}

std::size_t characters_in(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

TEST(SampleManuscriptTest, HasTheLayoutTheChapterParserExpects) {
    const std::string_view text = sim::sample_manuscript();
    ASSERT_TRUE(text.ends_with('\n'));
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_EQ(text.size(), 49718u);
    EXPECT_EQ(characters_in(text), 17094u);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 782u);
    EXPECT_EQ(lines[0], "終点行き");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "");
    std::string end_mark;
    for (int i = 0; i < 12; ++i) end_mark += IDEOGRAPHIC_SPACE;
    EXPECT_EQ(lines.back(), end_mark + "了");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines[lines.size() - 3], "");

    // Heading, two blank lines, paragraphs separated by one blank line, two before the next.
    std::size_t at = 3;
    std::size_t shortest = std::string_view::npos;
    std::size_t longest = 0;
    for (std::size_t c = 0; c < HEADINGS.size(); ++c) {
        ASSERT_EQ(lines[at], HEADINGS[c]);
        EXPECT_EQ(lines[at + 1], "");
        EXPECT_EQ(lines[at + 2], "");
        at += 3;
        for (std::size_t p = 0; p < PARAGRAPHS[c]; ++p) {
            const std::string& line = lines[at];
            EXPECT_TRUE(line.starts_with(IDEOGRAPHIC_SPACE)) << line;
            EXPECT_FALSE(line.substr(3).starts_with(IDEOGRAPHIC_SPACE)) << line;
            EXPECT_GT(line.size(), 3u * 4);
            const std::size_t length = characters_in(std::string_view(line).substr(3));
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
            at += 1;
            if (p + 1 < PARAGRAPHS[c]) {
                EXPECT_EQ(lines[at], "") << "after paragraph " << p << " of " << c;
                at += 1;
            }
        }
        EXPECT_EQ(lines[at], "");
        EXPECT_EQ(lines[at + 1], "");
        at += 2;
    }
    EXPECT_EQ(at, lines.size() - 1);
    // Paragraph lengths after the indent.
    EXPECT_EQ(shortest, 4u);
    EXPECT_EQ(longest, 236u);
}

TEST(SampleManuscriptTest, ParsesIntoNineChapters) {
    const auto chapters = sim::parse_chapters(sim::sample_manuscript());
    ASSERT_EQ(chapters.size(), 9u);
    std::size_t total = 0;
    for (std::size_t c = 0; c < chapters.size(); ++c) {
        EXPECT_EQ(chapters[c].title, HEADINGS[c]);
        EXPECT_EQ(chapters[c].paragraphs.size(), PARAGRAPHS[c]) << HEADINGS[c];
        total += chapters[c].paragraphs.size();
        for (const auto& p : chapters[c].paragraphs) {
            EXPECT_FALSE(p.starts_with(IDEOGRAPHIC_SPACE));
            EXPECT_NE(p, "了");
            EXPECT_NE(p, "終点行き");
        }
    }
    EXPECT_EQ(total, 371u);
}

TEST(ChapterParserTest, SplitsAtKanjiNumeralHeadings) {
    const std::string text =
        "終点行き\r\n前書きは捨てられる\n第一章　始まり\r\n\u3000一行目\u3000\n\n  \u3000二行目\n"
        "第十章　十は見出しではない\n第二章\n\u3000\u3000\u3000了\n第三章　空";
    const auto chapters = sim::parse_chapters(text);
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[0].title, "第一章　始まり");
    EXPECT_EQ(chapters[0].paragraphs, (std::vector<std::string>{"一行目", "二行目", "第十章　十は見出しではない"}));
    EXPECT_EQ(chapters[1].title, "第二章");
    EXPECT_TRUE(chapters[1].paragraphs.empty());
    EXPECT_EQ(chapters[2].title, "第三章　空");
    EXPECT_TRUE(sim::parse_chapters("本文だけ\n").empty());
}

class SampleProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [state, b] = broker::ZarnBroker::start();
        state_ = std::move(state);
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
        project_ = dir_.path() / "sample";
        broker::query::CreateProject create;
        create.path = project_.string();
        create.name = "サンプル";
        ASSERT_TRUE(broker::send_and_await(state_, std::move(create)));
        const auto binds = broker::send_and_await(state_, broker::query::ListBinds{}).value();
        for (const auto& id : binds)
            if (id != "trush") main_id_ = id;
    }
    void TearDown() override {
        state_ = broker::BrokerState{};
        ASSERT_TRUE(task_.wait());
    }
    json::Value read_json(const fs::path& file) { return json::parse(read_file(file)).value(); }
    std::size_t count(const char* folder) {
        return std::distance(fs::directory_iterator(project_ / folder), fs::directory_iterator());
    }

    test_support::TempDir dir_;
    fs::path project_;
    std::string main_id_;
    broker::BrokerState state_;
    runtime::JoinHandle<void> task_;
};

TEST_F(SampleProjectTest, BuildsTheBindRecordsAndDocuments) {
    const std::string trash_before = read_file(project_ / "binds" / "trush.json");
    ::testing::internal::CaptureStdout();
    auto built = sim::run_sample_project_simulation(state_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built) << built.error();

    const std::vector<std::string> progress = {
        "[Simulator] run_sample_project_simulation: Starting simulation sequence...",
        "[Simulator] Found existing binds in project: ",
        "[Simulator] Targeting main bind ID: " + main_id_,
        "[Simulator] Successfully updated main bind data.",
        "[Simulator] Successfully registered sample asset metadata.",
        "[Simulator] Successfully wrote sample node AST contents.",
        "[Simulator] run_sample_project_simulation: Finished successfully."};
    const auto printed = lines_of(out);
    ASSERT_EQ(printed.size(), progress.size()) << out;
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_TRUE(printed[i].starts_with(progress[i])) << printed[i];
    EXPECT_NE(printed[1].find("\"" + main_id_ + "\""), std::string::npos);
    EXPECT_NE(printed[1].find("\"trush\""), std::string::npos);

    // The bind: eleven top-level nodes in this order, the how-to page excluded from export.
    const std::string bind_text = read_file(project_ / "binds" / (main_id_ + ".json"));
    EXPECT_FALSE(bind_text.ends_with('\n'));
    const json::Value bind = json::parse(bind_text).value();
    std::vector<std::string> keys;
    for (const auto& [key, value] : bind.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "nodes", "edges", "primary_asset_ids"}));
    EXPECT_EQ(bind["name"], "Main Bind");
    EXPECT_EQ(bind["primary_asset_ids"], json::Value::array());
    std::vector<std::string> node_ids = {"sample-image-node-1", "sample-howto-node"};
    std::vector<std::string> asset_ids = {"sample-image-1-asset", "sample-howto-asset"};
    for (int n = 1; n <= 9; ++n) {
        node_ids.push_back("sample-chapter-" + std::to_string(n));
        asset_ids.push_back("sample-chapter-" + std::to_string(n) + "-asset");
    }
    ASSERT_EQ(bind["nodes"].size(), 11u);
    ASSERT_EQ(bind["edges"].size(), 11u);
    std::size_t i = 0;
    for (const auto& [key, node] : bind["nodes"].items()) {
        EXPECT_EQ(key, node_ids[i]);
        EXPECT_EQ(json::to_compact(node), json::to_compact(json::Value{{"id", node_ids[i]},
                                                                       {"asset_id", asset_ids[i]},
                                                                       {"link_type", "primary"},
                                                                       {"export_state", i == 1 ? "exclude" : "wip"}}));
        const auto& edge = bind["edges"][i];
        EXPECT_EQ(edge["parent"], "root");
        EXPECT_EQ(edge["child"], node_ids[i]);
        ++i;
    }
    const std::vector<std::string> ranks = {
        "0|010000:", "0|020000:", "0|030000:", "0|040000:", "0|050000:", "0|060000:",
        "0|070000:", "0|080000:", "0|090000:", "0|100000:", "0|110000:"};
    for (std::size_t k = 0; k < ranks.size(); ++k) EXPECT_EQ(bind["edges"][k]["rank"], ranks[k]);
    auto typed = types::ProjectBind::from_json(bind_text);
    ASSERT_TRUE(typed) << typed.error();
    broker::IdList exported;
    ASSERT_TRUE(broker::ZarnBroker::traverse(*typed, "root", {"wip"}, exported));
    EXPECT_EQ(exported.size(), 10u);
    EXPECT_EQ(exported.front(), "sample-image-node-1");
    EXPECT_EQ(exported.back(), "sample-chapter-9");
    EXPECT_EQ(read_file(project_ / "binds" / "trush.json"), trash_before);

    // Twelve records; the two web assets point at the example host.
    EXPECT_EQ(count("AssetMetadata"), 12u);
    const auto cover = read_json(project_ / "AssetMetadata" / "sample-image-1-asset.json");
    std::vector<std::string> fields;
    for (const auto& [key, value] : cover.items()) fields.push_back(key);
    EXPECT_EQ(fields, (std::vector<std::string>{"id", "asset_type", "kind", "source", "path", "title", "is_trashed",
                                                "created_at", "updated_at", "meta"}));
    EXPECT_EQ(cover["path"], "https://example.com/assets/sample_project_cover.png");
    EXPECT_EQ(json::to_compact(cover["meta"]), R"({"width":640,"height":480,"format":"png"})");
    EXPECT_EQ(cover["is_trashed"], false);
    EXPECT_TRUE(cover["created_at"].get<std::string>().ends_with("+00:00"));
    const auto video = read_json(project_ / "AssetMetadata" / "sample-video-1-asset.json");
    EXPECT_EQ(video["path"], "https://example.com/assets/sample_project_video.mp4");
    EXPECT_EQ(video["title"], "サンプル動画");
    EXPECT_EQ(json::to_compact(video["meta"]), R"({"format":"mp4"})");
    const auto howto = read_json(project_ / "AssetMetadata" / "sample-howto-asset.json");
    EXPECT_EQ(howto["title"], "使い方");
    EXPECT_FALSE(howto.contains("meta"));
    for (int n = 1; n <= 9; ++n) {
        const std::string id = "sample-chapter-" + std::to_string(n) + "-asset";
        const auto record = read_json(project_ / "AssetMetadata" / (id + ".json"));
        EXPECT_EQ(record["title"], HEADINGS[n - 1]);
        EXPECT_EQ(record["path"], "nodes/" + id + ".json");
        EXPECT_EQ(record["kind"], "composite");
        EXPECT_EQ(record["source"], "relative");
    }

    // Ten documents: the how-to page leads with the video, each chapter holds its paragraphs.
    EXPECT_EQ(count("nodes"), 10u);
    std::set<std::string> element_ids;
    auto check_elements = [&](const json::Value& content) {
        EXPECT_EQ(content["type"], "root");
        for (const auto& element : content["data"]) {
            const std::string id = element["attributes"]["id"];
            EXPECT_EQ(util::parse_uuid(id).value().version(), 7);
            EXPECT_TRUE(element_ids.insert(id).second);
            EXPECT_EQ(element["attributes"]["extra"], json::Value::object());
        }
    };
    const auto howto_doc = read_json(project_ / "nodes" / "sample-howto-asset.json")["content"];
    check_elements(howto_doc);
    ASSERT_EQ(howto_doc["data"].size(), 4u);
    EXPECT_EQ(json::to_compact(howto_doc["data"][0]["node"]),
              R"({"type":"video","data":{"src":"sample-video-1-asset","provider":"local"}})");
    EXPECT_EQ(howto_doc["data"][2]["node"]["data"][0]["data"],
              "動画や画像はプロジェクト内、ローカル、Web上のどこからでも挿入できます。");
    const auto chapters = sim::parse_chapters(sim::sample_manuscript());
    for (int n = 1; n <= 9; ++n) {
        const auto doc =
            read_json(project_ / "nodes" / ("sample-chapter-" + std::to_string(n) + "-asset.json"))["content"];
        check_elements(doc);
        ASSERT_EQ(doc["data"].size(), PARAGRAPHS[n - 1]);
        const auto& first = doc["data"][0]["node"];
        EXPECT_EQ(json::to_compact(first),
                  json::to_compact(json::Value{
                      {"type", "paragraph"},
                      {"data", json::Value::array({{{"type", "text"}, {"data", chapters[n - 1].paragraphs[0]}}})}}));
    }
}

// Its ids are no UUIDs: the bind and the how-to page name every asset all the same.
TEST_F(SampleProjectTest, ScansClean) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(sim::run_sample_project_simulation(state_));
    ::testing::internal::GetCapturedStdout();
    auto report = scan::scan_project_consistency(project_);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->to_value().dump(),
              R"({"ghosts":[],"orphans":[],"broken_assets":[],"unimported_files":[],"unreadable_binds":[],)"
              R"("names_in_other_forms":[]})");
}

// The cover picture has no node file: the export passes over it and writes the chapters.
TEST_F(SampleProjectTest, ExportsItsManuscript) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(sim::run_sample_project_simulation(state_));
    ::testing::internal::GetCapturedStdout();
    auto written = export_::run_export_internal({.project_folder = project_.string(),
                                                 .format = "txt",
                                                 .target = "exports",
                                                 .bind_id = main_id_,
                                                 .include_states = {"wip", "ready"},
                                                 .default_name = "export"});
    ASSERT_TRUE(written) << written.error();
    const auto chapters = sim::parse_chapters(sim::sample_manuscript());
    const std::string text = read_file(*written);
    EXPECT_TRUE(text.starts_with(chapters[0].paragraphs[0])) << text.substr(0, 200);
    EXPECT_TRUE(text.ends_with(chapters[8].paragraphs.back())) << text.substr(text.size() - 200);
}

TEST_F(SampleProjectTest, TakesTheFirstListedBindOtherThanTheTrash) {
    const std::string empty = R"({"id":"other","name":"Other","nodes":{},"edges":[],"primary_asset_ids":[]})";
    ASSERT_TRUE(broker::send_and_await(state_, broker::query::SaveBind{{}, "other", empty}));
    const auto order = broker::send_and_await(state_, broker::query::ListBinds{}).value();
    const std::string first = order[0] == "trush" ? order[1] : order[0];
    const std::string second = first == "other" ? main_id_ : "other";
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(sim::run_sample_project_simulation(state_));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_json(project_ / "binds" / (first + ".json"))["nodes"].size(), 11u);
    EXPECT_EQ(read_json(project_ / "binds" / (second + ".json"))["nodes"].size(), 0u);
}

TEST_F(SampleProjectTest, NoBindButTheTrashWritesNothing) {
    ASSERT_TRUE(broker::send_and_await(state_, broker::query::DeleteBind{{}, main_id_}));
    ::testing::internal::CaptureStdout();
    auto built = sim::run_sample_project_simulation(state_);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "No main bind found in project structure");
    EXPECT_EQ(count("AssetMetadata"), 0u);
    EXPECT_EQ(count("nodes"), 0u);
    EXPECT_EQ(count("binds"), 1u);

    ASSERT_TRUE(broker::send_and_await(state_, broker::query::CloseProject{}));
    ::testing::internal::CaptureStdout();
    auto closed = sim::run_sample_project_simulation(state_);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(closed.error(), "No active project path set");
}

// Back-ends that count what reaches them; the fifth asset record is refused.
struct CountingBinder : sitter::BinderSitter {
    Result<json::Value> load_node(std::string_view) override { return json::Value(); }
    Result<bool> save_node(std::string_view, const json::Value&) override {
        ++nodes;
        return true;
    }
    Result<void> delete_node(std::string_view) override { return {}; }
    Result<std::string> load_bind(std::string_view) override { return std::string(); }
    Result<void> save_bind(std::string_view, std::string_view) override {
        ++binds;
        return {};
    }
    Result<std::vector<std::string>> list_binds() override { return std::vector<std::string>{"trush", "main"}; }
    Result<void> delete_bind(std::string_view) override { return {}; }
    std::atomic<int> nodes = 0, binds = 0;
};
struct RefusingAssets : sitter::AssetSitter {
    Result<std::string> load_assets() override { return std::string(); }
    Result<void> save_asset(std::string_view, std::string_view) override {
        if (++saves == 5) return err("disk full (os error 28)");
        return {};
    }
    Result<void> delete_asset(std::string_view) override { return {}; }
    Result<types::GetAssetDataResponse> get_asset_data(const types::GetAssetDataRequest&) override {
        return err("unused");
    }
    Result<void> save_asset_data(std::string_view, const std::vector<std::uint8_t>&) override { return {}; }
    std::atomic<int> saves = 0;
};

TEST(SampleProjectFailureTest, AFailedRecordEndsTheRunBeforeAnyDocument) {
    auto binder = std::make_shared<CountingBinder>();
    auto assets = std::make_shared<RefusingAssets>();
    auto sitters = broker::ZarnBroker::build_null_sitters();
    sitters.binder = binder;
    sitters.asset = assets;
    auto [sender, receiver] = runtime::mpsc::channel<broker::Query>(broker::REQUEST_CAPACITY);
    broker::BrokerState state{std::move(sender)};
    auto task = runtime::spawn(
        [b = broker::ZarnBroker(std::move(sitters), std::move(receiver))]() mutable { std::move(b).run(); });

    ::testing::internal::CaptureStdout();
    auto built = sim::run_sample_project_simulation(state);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "disk full (os error 28)");
    EXPECT_EQ(binder->binds, 1);
    EXPECT_EQ(assets->saves, 5);
    EXPECT_EQ(binder->nodes, 0);
    EXPECT_NE(out.find("Targeting main bind ID: main\n"), std::string::npos);
    EXPECT_EQ(out.find("registered sample asset metadata"), std::string::npos);

    state = broker::BrokerState{};
    ASSERT_TRUE(task.wait());
}

}  // namespace
