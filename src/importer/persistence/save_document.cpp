#include "importer/persistence/save_document.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "json/value.hpp"
#include "json/write.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace importer::persistence {
namespace {

namespace fs = std::filesystem;
namespace vrt_ir = core::vrt_ir;
using core::vrt_document::VrtIrDocument;

constexpr std::string_view kFirstRank = "0|i00000:";

// One future node: a section, or the whole body of a document without sections. It points into
// the document, and its node file's root is built only when that file is written, so a save
// holds one section's copy at a time beside the document.
struct Entry {
    std::string title;
    std::uint8_t level = 0;
    const vrt_ir::Elements* section = nullptr;
    const vrt_ir::VrtIrNode* body = nullptr;

    // The node file's content: a root node.
    json::Value content() const {
        if (!section) return body->to_json_value();
        return vrt_ir::VrtIrNode(vrt_ir::node::Root{*section}).to_json_value();
    }
};

std::vector<Entry> entries_of(const VrtIrDocument& document, const std::string& bind_name) {
    std::vector<Entry> entries;
    if (!document.sections.empty()) {
        entries.reserve(document.sections.size());
        for (const auto& section : document.sections)
            entries.push_back({section.title, section.level, &section.elements, nullptr});
    } else if (document.root) {
        entries.push_back({bind_name, 0, nullptr, &document.root->node});
    }
    return entries;
}

Result<void> ensure_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return {};
    // create_directories asks for 0777; the process's mask applies.
    fs::create_directories(folder, ec);
    if (ec) return err(util::os_error_text(ec));
    return {};
}

// Parents by heading level: a level-0 entry hangs at the root without disturbing the chain;
// a deeper one hangs under the nearest open entry of a lower level.
class ParentStack {
public:
    std::string parent_of(std::uint8_t level, const std::string& node_id) {
        if (level == 0) return "root";
        while (!open_.empty() && open_.back().level >= level) open_.pop_back();
        std::string parent = open_.empty() ? "root" : open_.back().node_id;
        open_.push_back({level, node_id});
        return parent;
    }

private:
    struct Open {
        std::uint8_t level;
        std::string node_id;
    };
    std::vector<Open> open_;
};

// Each later child of a parent sorts after the one before by one more "z".
class SiblingRanks {
public:
    std::string next(const std::string& parent) {
        auto [it, first] = last_.try_emplace(parent, kFirstRank);
        if (!first) it->second += 'z';
        return it->second;
    }

private:
    std::map<std::string, std::string> last_;
};

json::Value asset_record(const std::string& asset_id, const std::string& title, const std::string& timestamp) {
    json::Value record = json::Value::object();
    record["id"] = asset_id;
    record["asset_type"] = "cjk";
    record["kind"] = "composite";
    record["source"] = "managed";
    record["path"] = "nodes/" + asset_id + ".json";
    record["title"] = title;
    record["is_trashed"] = false;
    record["created_at"] = timestamp;
    record["updated_at"] = timestamp;
    record["meta"] = nullptr;
    return record;
}

json::Value node_file(const std::string& asset_id, json::Value content) {
    json::Value file = json::Value::object();
    file["id"] = asset_id;
    file["format_version"] = 1;
    file["content"] = std::move(content);
    return file;
}

}  // namespace

Result<SavedDocument> save_document(const fs::path& project_dir, const VrtIrDocument& document,
                                    const std::string& fallback_title) {
    if (document.colophon) {
        json::Value colophon = json::Value::object();
        colophon["content"] = *document.colophon;
        // The colophon also stays in the body, so a failure here loses nothing.
        (void)util::write_file_atomic(project_dir / "endofbook.json", json::to_pretty(colophon));
    }
    const std::string bind_name = document.title.value_or(fallback_title);
    const fs::path nodes_dir = project_dir / "nodes";
    const fs::path assets_dir = project_dir / "AssetMetadata";
    if (auto made = ensure_folder(nodes_dir); !made) return err(made.error());

    const std::string bind_id = util::new_uuid_v7_text();
    const std::string timestamp = util::rfc3339_utc_millis_z(std::chrono::system_clock::now());
    const auto entries = entries_of(document, bind_name);
    if (entries.empty()) return err("Empty document");

    json::Value nodes = json::Value::object();
    json::Value edges = json::Value::array();
    json::Value primary_asset_ids = json::Value::array();
    ParentStack parents;
    SiblingRanks ranks;
    std::string first_node_id;
    // The node files and asset records become durable together before the bind names them, so
    // a crash leaves at worst files no bind names.
    util::AtomicWriteBatch records;
    if (auto made = ensure_folder(assets_dir); !made) return err(made.error());
    for (const auto& entry : entries) {
        const std::string asset_id = util::new_uuid_v7_text();
        const std::string node_id = util::new_uuid_v7_text();
        if (first_node_id.empty()) first_node_id = node_id;
        if (auto written =
                records.add(nodes_dir / (asset_id + ".json"), json::to_pretty(node_file(asset_id, entry.content())));
            !written)
            return err(written.error());
        const std::string parent = parents.parent_of(entry.level, node_id);
        if (auto written = records.add(assets_dir / (asset_id + ".json"),
                                       json::to_pretty(asset_record(asset_id, entry.title, timestamp)));
            !written)
            return err(written.error());

        json::Value node = json::Value::object();
        node["id"] = node_id;
        node["asset_id"] = asset_id;
        node["link_type"] = "primary";
        nodes[node_id] = std::move(node);
        primary_asset_ids.push_back(asset_id);
        json::Value edge = json::Value::object();
        edge["parent"] = parent;
        edge["child"] = node_id;
        edge["rank"] = ranks.next(parent);
        edges.push_back(std::move(edge));
    }

    if (auto committed = records.commit(); !committed) return err(committed.error());

    json::Value bind = json::Value::object();
    bind["id"] = bind_id;
    bind["name"] = bind_name;
    bind["nodes"] = std::move(nodes);
    bind["edges"] = std::move(edges);
    bind["primary_asset_ids"] = std::move(primary_asset_ids);
    const fs::path binds_dir = project_dir / "binds";
    if (auto made = ensure_folder(binds_dir); !made) return err(made.error());
    if (auto written = util::write_file_atomic(binds_dir / (bind_id + ".json"), json::to_pretty(bind)); !written)
        return err(written.error());
    return SavedDocument{bind_id, first_node_id};
}

}  // namespace importer::persistence
