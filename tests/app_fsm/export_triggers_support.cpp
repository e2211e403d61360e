/*
 * Builds small projects on disk for the export trigger tests and reads back what the triggers did.
 * A project is written first, then further binds and the plans into the same folder; each bind
 * refers to an asset whose text lies in its own node file. Results are then taken from two places:
 * the log lines caught from stderr and the export history in the statistics database.
 */
#include "export_triggers_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "json/value.hpp"
#include "support/temp_dir.hpp"
#include "types/bind.hpp"
#include "util/uuid.hpp"

namespace export_triggers_test {

namespace fs = std::filesystem;

// The text becomes a single paragraph under a root node. The file name and the id inside the file
// both come from asset_id, which is how a bind's node finds its text.
void write_node(const fs::path& folder, const std::string& asset_id, const std::string& text) {
    const json::Value paragraph = {{"type", "paragraph"}, {"data", {{{"type", "text"}, {"data", text}}}}};
    const json::Value element = {{"attributes", {{"id", util::new_uuid_v7_text()}, {"extra", json::Value::object()}}},
                                 {"node", paragraph}};
    const json::Value root = {{"type", "root"}, {"data", json::Value::array({element})}};
    test_support::write_file(folder / "nodes" / (asset_id + ".json"),
                             json::Value{{"id", asset_id}, {"content", root}}.dump(2));
}

// Node and asset ids are derived from the bind's id, so several binds can share a project: "long"
// gives the node "long-n" and the asset "long-a".
void write_bind(const fs::path& folder, const std::string& bind_id, const std::string& text) {
    types::ProjectBind bind;
    bind.id = bind_id;
    bind.name = bind_id;
    const std::string node = bind_id + "-n", asset = bind_id + "-a";
    bind.nodes[node] = {.id = node, .asset_id = asset, .link_type = "primary", .export_state = "ready"};
    bind.edges.push_back({.parent = "root", .child = node, .rank = "0|h00001:"});
    test_support::write_file(folder / "binds" / (bind_id + ".json"), bind.to_json());
    write_node(folder, asset, text);
}

void write_project(const fs::path& folder, const std::string& text) {
    test_support::write_file(folder / "project.json.zarn", json::Value{{"id", PROJECT_UUID},
                                                                       {"software", "ostrel-novelist"},
                                                                       {"version", "0.1.0"},
                                                                       {"name", "猫"},
                                                                       {"created_at", "2025-01-01T00:00:00+00:00"},
                                                                       {"updated_at", "2025-01-01T00:00:00+00:00"}}
                                                               .dump(2));
    fs::create_directories(folder / "AssetMetadata");
    types::ProjectBind bind;
    bind.id = "main";
    bind.name = "Main Bind";
    // Unlike the node made by write_bind, this one has no export state at all.
    bind.nodes["n1"] = {.id = "n1", .asset_id = "a1", .link_type = "primary", .export_state = std::nullopt};
    bind.edges.push_back({.parent = "root", .child = "n1", .rank = "0|h00001:"});
    test_support::write_file(folder / "binds" / "main.json", bind.to_json());
    write_node(folder, "a1", text);
}

json::Value plan(const std::string& id, const std::string& name, const char* trigger, json::Value options,
                 const std::string& format, const std::optional<std::string>& target_bind,
                 std::optional<unsigned> interval_min) {
    json::Value card = {{"id", id}, {"name", name}, {"format", format}, {"target", "exports"}};
    // A null trigger leaves the key out instead of writing a null; the two optional values below
    // are treated the same way.
    if (trigger) card["trigger"] = trigger;
    if (target_bind) card["targetBindId"] = *target_bind;
    if (interval_min) card["autoExportIntervalMin"] = *interval_min;
    // Null options become an empty object, so the key is present in every card.
    card["options"] = options.is_null() ? json::Value::object() : std::move(options);
    return card;
}

std::string plans_text(const std::vector<json::Value>& plans) {
    return json::Value{{"cards", json::Value(plans)}}.dump(2);
}

void write_plans(const fs::path& folder, const std::vector<json::Value>& plans) {
    test_support::write_file(folder / "config" / "convert.json", plans_text(plans));
}

// GoogleTest allows one stderr capture at a time, so two of these objects must not overlap.
CapturedTriggerLog::CapturedTriggerLog() { testing::internal::CaptureStderr(); }

CapturedTriggerLog::~CapturedTriggerLog() {
    // Ends the capture if lines() was not called; otherwise stderr would stay redirected for the
    // tests that follow.
    if (!taken_) testing::internal::GetCapturedStderr();
}

// Taking the text also ends the capture, so call this once, after the triggers have run.
std::vector<std::string> CapturedTriggerLog::lines() {
    taken_ = true;
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        // "[stamp] [CORE] [INF113] message"
        const auto origin = line.find("] [CORE] ");
        if (origin == std::string::npos || line.find("trigger_exports[") == std::string::npos) continue;
        // The marker is 9 characters long, so the kept part begins at the code, as in "[INF113]
        // message".
        out.push_back(line.substr(origin + 9));
    }
    return out;
}

// Rows come back in the order they were recorded. A project id stored as a 16-byte blob is turned
// into hex and one stored as text is taken as it is, so both end in the same form.
std::vector<HistoryRow> history(const statistics_db::Pool& pool) {
    auto connection = pool.acquire();
    EXPECT_TRUE(connection) << connection.error();
    auto stmt = connection->prepare(
        "SELECT e.plan_id, e.trigger_type, CASE WHEN typeof(p.uuid) = 'blob' AND length(p.uuid) = 16 "
        "THEN lower(hex(p.uuid)) ELSE CAST(p.uuid AS TEXT) END FROM export_history e "
        "JOIN projects p ON p.id = e.project_id ORDER BY e.id");
    EXPECT_TRUE(stmt) << stmt.error();
    std::vector<HistoryRow> rows;
    while (true) {
        auto row = stmt->step();
        EXPECT_TRUE(row) << row.error();
        // Ends on a failed step as well as after the last row; without the first check an error
        // would be dereferenced.
        if (!row || !*row) return rows;
        HistoryRow item{*stmt->read_text(0), *stmt->read_text(1), *stmt->read_text(2)};
        // Dashes go in from left to right, so each position already counts the dashes before it:
        // 32 digits become groups of 8, 4, 4, 4 and 12.
        if (item.project.size() == 32)  // a UUID's 16 bytes, shown in its text form
            for (std::size_t dash : {8u, 13u, 18u, 23u}) item.project.insert(dash, "-");
        rows.push_back(std::move(item));
    }
}

}  // namespace export_triggers_test
