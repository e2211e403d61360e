/*
 * Fills the open project with a fixed sample by sending save requests to the storage broker,
 * waiting for each answer before sending the next. The embedded manuscript is split into chapters,
 * and small builders turn these and the constants into JSON for one bind, the asset records and
 * the node documents. The three kinds are tied together by id strings alone: a node in the bind
 * names an asset id, and the record and the document are saved under that same id. The first
 * failed request ends the run.
 */
#include "sample_project/simulator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "binds/binds.hpp"
#include "json/write.hpp"
#include "model/vrt_ir.hpp"
#include "project_files/layout.hpp"
#include "sample_project/sample_manuscript.hpp"
#include "text/utf8.hpp"
#include "types/bind.hpp"
#include "util/timestamp.hpp"

namespace sample_project {

namespace {

namespace ir = model::vrt_ir;

constexpr const char* MANUSCRIPT_TITLE = "終点行き";
constexpr const char* END_MARK = "了";
constexpr const char* MAIN_BIND_NAME = "Main Bind";
// Sizes the bind, while records and documents follow the number of chapters parsed. The two must
// agree, or the bind would name assets that have no record.
constexpr std::size_t CHAPTER_COUNT = 9;
// The example host keeps the sample from pointing at anyone's real site.
constexpr const char* COVER_URL = "https://example.com/assets/sample_project_cover.png";
constexpr const char* VIDEO_URL = "https://example.com/assets/sample_project_video.mp4";
// Used for the video's record and inside the how-to document, which finds the video by this id.
constexpr const char* VIDEO_ASSET = "sample-video-1-asset";
constexpr const char* HOWTO_ASSET = "sample-howto-asset";

constexpr std::array<const char*, 3> HOWTO_PARAGRAPHS = {
    "本文に動画を挿入することができます。例えばアニメ映画作品の脚本を考えるとき、絵コンテを作りながら並行してシナリオを"
    "書き進めることができます。",
    "動画や画像はプロジェクト内、ローカル、Web上のどこからでも挿入できます。",
    "・書き出し範囲を設定できます。この「使い方」ノードは除外に設定してあります。そのため、EPUB や Word "
    "へ書き出しても本文には含まれません。",
};

// The range ending at U+200A leaves out the zero-width space U+200B, which therefore counts as
// text.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space (the ideographic space included) at both ends.
std::string_view trim(std::string_view line) {
    std::size_t begin = 0;
    // Also serves as the "nothing found yet" mark: it stays 0 until the first non-space, so a
    // blank line gives an empty view. For an ideographic space (3 bytes), "ab" and a blank, begin
    // becomes 3 and end 5, which cuts out "ab".
    std::size_t end = 0;  // one past the last non-space sequence
    for (std::size_t i = 0; i < line.size();) {
        const auto seq = text::utf8::decode(line, i);
        // An invalid sequence counts as text, so it is kept. The loop relies on decode giving a
        // length of at least 1 even then, or it would not advance.
        const bool space = seq.valid && is_white_space(seq.code_point);
        if (!space) {
            if (end == 0) begin = i;
            end = i + seq.length;
        }
        i += seq.length;
    }
    return end == 0 ? std::string_view() : line.substr(begin, end - begin);
}

bool is_heading(std::string_view line) {
    static constexpr std::array<std::string_view, 9> numerals = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
    // Offsets are bytes: each of the three characters takes 3 in UTF-8, so they start at 0, 3 and
    // 6. The size test comes first because substr throws when its start lies past the end.
    // Whatever follows "章" is accepted, so a chapter name may stand on the same line; "第十一章"
    // fails, having "一" at offset 6.
    if (line.size() < 9 || !line.starts_with("第") || line.substr(6, 3) != "章") return false;
    for (auto numeral : numerals)
        if (line.substr(3, 3) == numeral) return true;
    return false;
}

// The bind ids as a debug list: ["a", "b"].
std::string debug_list(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : ids[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// Written by length because a string_view need not end in a null, and flushed so that each line
// shows at once even when output is buffered.
void progress(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Chapter numbers in ids start at 1, so chapter n is chapters[n - 1]. For n = 1 the node is
// "sample-chapter-1" and its asset "sample-chapter-1-asset".
std::string chapter_node(std::size_t n) { return fmt::format("sample-chapter-{}", n); }
std::string chapter_asset(std::size_t n) { return fmt::format("sample-chapter-{}-asset", n); }

json::Value virtual_node(const std::string& id, const std::string& asset_id, const char* export_state) {
    json::Value node = json::Value::object();
    node["id"] = id;
    node["asset_id"] = asset_id;
    node["link_type"] = "primary";
    node["export_state"] = export_state;
    return node;
}

// Each edge hangs from the root, so the sample bind is flat and the rank alone orders it.
json::Value edge(const std::string& child, const std::string& rank) {
    json::Value e = json::Value::object();
    e["parent"] = types::ROOT_PARENT;
    e["child"] = child;
    e["rank"] = rank;
    return e;
}

std::string bind_text(const std::string& bind_id) {
    json::Value nodes = json::Value::object();
    json::Value edges = json::Value::array();
    // The key in `nodes`, the node's own id and the child of its edge must be the same string.
    nodes["sample-image-node-1"] = virtual_node("sample-image-node-1", "sample-image-1-asset", "wip");
    // The how-to page tells its reader that it is excluded from export, so this state and that
    // text belong together.
    nodes["sample-howto-node"] = virtual_node("sample-howto-node", HOWTO_ASSET, "exclude");
    edges.push_back(edge("sample-image-node-1", "0|010000:"));
    edges.push_back(edge("sample-howto-node", "0|020000:"));
    // Chapters rank after the cover and the how-to page: n = 1 gives "0|030000:" and n = 9 gives
    // "0|110000:", still six digits wide.
    for (std::size_t n = 1; n <= CHAPTER_COUNT; ++n) {
        nodes[chapter_node(n)] = virtual_node(chapter_node(n), chapter_asset(n), "wip");
        // Zero-padded so that the ranks sort bytewise in chapter order.
        edges.push_back(edge(chapter_node(n), fmt::format("0|{:06}:", 30000 + 10000 * (n - 1))));
    }
    json::Value bind = json::Value::object();
    bind["id"] = bind_id;
    bind["name"] = MAIN_BIND_NAME;
    bind["nodes"] = std::move(nodes);
    bind["edges"] = std::move(edges);
    bind["primary_asset_ids"] = json::Value::array();
    return json::to_pretty(bind);
}

struct AssetRecord {
    std::string id;
    std::string text;
};

// `path` holds a URL for a "web" source and a path inside the project for a "relative" one. A null
// `meta` leaves the key out altogether.
AssetRecord asset_record(const std::string& id, const char* type, const char* kind, const char* source,
                         const std::string& path, const std::string& title, const json::Value* meta) {
    json::Value record = json::Value::object();
    record["id"] = id;
    record["asset_type"] = type;
    record["kind"] = kind;
    record["source"] = source;
    record["path"] = path;
    record["title"] = title;
    record["is_trashed"] = false;
    record["created_at"] = util::rfc3339_utc_now();
    record["updated_at"] = util::rfc3339_utc_now();
    if (meta) record["meta"] = *meta;
    return {id, json::to_pretty(record)};
}

// The cover and the video exist as records alone, pointing at the web; the how-to page and the
// chapters also get a node document, which their path names.
std::vector<AssetRecord> asset_records(const std::vector<Chapter>& chapters) {
    json::Value image_meta = json::Value::object();
    image_meta["width"] = 640;
    image_meta["height"] = 480;
    image_meta["format"] = "png";
    json::Value video_meta = json::Value::object();
    video_meta["format"] = "mp4";

    std::vector<AssetRecord> records;
    records.push_back(asset_record("sample-image-1-asset", "image", "blob", "web", COVER_URL, "表紙", &image_meta));
    records.push_back(asset_record(VIDEO_ASSET, "video", "blob", "web", VIDEO_URL, "サンプル動画", &video_meta));
    records.push_back(asset_record(HOWTO_ASSET, "text", "composite", "relative",
                                   fmt::format("{}/{}.json", project_files::layout::NODES, HOWTO_ASSET), "使い方",
                                   nullptr));
    for (std::size_t n = 1; n <= chapters.size(); ++n)
        records.push_back(asset_record(chapter_asset(n), "text", "composite", "relative",
                                       fmt::format("{}/{}.json", project_files::layout::NODES, chapter_asset(n)),
                                       chapters[n - 1].title, nullptr));
    return records;
}

ir::VrtIrElement paragraph(const std::string& text) {
    ir::node::Paragraph p;
    p.nodes.emplace_back(ir::node::Text{text});
    return ir::VrtIrElement::create(std::move(p));
}

json::Value document(ir::Elements elements) {
    return ir::VrtIrNode(ir::node::Root{std::move(elements)}).to_json_value();
}

json::Value howto_document() {
    ir::Elements elements;
    elements.push_back(ir::VrtIrElement::create(ir::node::Video{VIDEO_ASSET, "local"}));
    for (const char* text : HOWTO_PARAGRAPHS) elements.push_back(paragraph(text));
    return document(std::move(elements));
}

// The heading is not part of the document; the chapter's title is kept in its asset record.
json::Value chapter_document(const Chapter& chapter) {
    ir::Elements elements;
    for (const auto& text : chapter.paragraphs) elements.push_back(paragraph(text));
    return document(std::move(elements));
}

}  // namespace

// `open` holds the chapter being filled, which moves to the result when the next heading arrives
// or the text ends. Lines "第一章", "A", "第二章", "B" give two chapters with one paragraph each.
std::vector<Chapter> parse_chapters(std::string_view text) {
    std::vector<Chapter> chapters;
    std::optional<Chapter> open;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        // Without a further newline the length is npos, which takes the rest of the text; the next
        // statement then empties `text` and so ends the loop.
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        // Compared after trimming and at any place in the text, so a paragraph consisting of just
        // one of these marks is dropped too.
        if (line.empty() || line == MANUSCRIPT_TITLE || line == END_MARK) continue;
        if (is_heading(line)) {
            if (open) chapters.push_back(std::move(*open));
            open = Chapter{std::string(line), {}};
        } else if (open) {
            open->paragraphs.emplace_back(line);
        }
    }
    // No heading follows the last chapter, so it is added here.
    if (open) chapters.push_back(std::move(*open));
    return chapters;
}

Result<void> run_sample_project_simulation(const broker::BrokerState& broker) {
    namespace q = broker::query;
    progress("[Simulator] run_sample_project_simulation: Starting simulation sequence...");
    const auto chapters = parse_chapters(sample_manuscript());

    auto binds = broker::send_and_await(broker, q::ListBinds{});
    if (!binds) return std::unexpected(binds.error());
    progress(fmt::format("[Simulator] Found existing binds in project: {}", debug_list(*binds)));
    // The first listed bind that is not the trash is the target. It keeps its id, but its name,
    // nodes and edges are replaced by the sample's.
    const auto main = std::ranges::find_if(*binds, [](const std::string& id) { return id != binds::TRASH_BIND_ID; });
    if (main == binds->end()) return err("No main bind found in project structure");
    const std::string main_id = *main;
    progress(fmt::format("[Simulator] Targeting main bind ID: {}", main_id));

    // The empty braces initialise the Request base, which holds the reply. SaveBind answers
    // Result<void>, this function's own type, so a failure is returned as it is.
    if (auto saved = broker::send_and_await(broker, q::SaveBind{{}, main_id, bind_text(main_id)}); !saved) return saved;
    progress("[Simulator] Successfully updated main bind data.");

    for (auto& record : asset_records(chapters)) {
        if (auto saved = broker::send_and_await(broker, q::SaveAsset{{}, record.id, std::move(record.text)}); !saved)
            return saved;
    }
    progress("[Simulator] Successfully registered sample asset metadata.");

    // SaveNode answers Result<bool>, so its error has to be wrapped anew. The document goes under
    // the asset id, not the node id, because readers such as run_export load a node's content by
    // its asset id when it has one.
    if (auto saved = broker::send_and_await(broker, q::SaveNode{{}, HOWTO_ASSET, howto_document()}); !saved)
        return std::unexpected(saved.error());
    for (std::size_t n = 1; n <= chapters.size(); ++n) {
        auto saved =
            broker::send_and_await(broker, q::SaveNode{{}, chapter_asset(n), chapter_document(chapters[n - 1])});
        if (!saved) return std::unexpected(saved.error());
    }
    progress("[Simulator] Successfully wrote sample node AST contents.");
    progress("[Simulator] run_sample_project_simulation: Finished successfully.");
    return {};
}

}  // namespace sample_project
