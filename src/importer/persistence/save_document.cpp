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

// `made`, if given, gains each folder this creates, the outermost first.
Result<void> ensure_folder(const fs::path& folder, std::vector<fs::path>* made = nullptr) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return {};
    if (made) {
        std::vector<fs::path> missing;
        for (auto at = folder; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        made->insert(made->end(), missing.rbegin(), missing.rend());
    }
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

// A node file: the entry's elements as the content's root node.
std::string node_file_text(const std::string& asset_id, const vrt_ir::Elements& elements) {
    json::Value file = json::Value::object();
    file["id"] = asset_id;
    file["format_version"] = 1;
    file["content"] = vrt_ir::VrtIrNode(vrt_ir::node::Root{elements}).to_json_value();
    return json::to_pretty(file);
}

}  // namespace

void write_colophon(const fs::path& project_dir, const std::string& colophon) {
    json::Value file = json::Value::object();
    file["content"] = colophon;
    (void)util::write_file_atomic(project_dir / "endofbook.json", json::to_pretty(file));
}

struct DocumentWriter::State {
    fs::path project_dir;
    std::string bind_id = util::new_uuid_v7_text();
    std::string timestamp = util::rfc3339_utc_millis_z(std::chrono::system_clock::now());
    // The node files and asset records become durable together before the bind names them, so
    // a crash leaves at worst files no bind names.
    util::AtomicWriteBatch files;
    bool folders_made = false;
    // The folders made for the entries, removed again (when still empty) if nothing is named.
    std::vector<fs::path> made_folders;
    bool committed = false;
    json::Value nodes = json::Value::object();
    json::Value edges = json::Value::array();
    json::Value primary_asset_ids = json::Value::array();
    ParentStack parents;
    SiblingRanks ranks;
    std::string first_node_id;
};

DocumentWriter::DocumentWriter(fs::path project_dir) : state_(std::make_unique<State>()) {
    state_->project_dir = std::move(project_dir);
}

DocumentWriter::~DocumentWriter() {
    if (state_->committed) return;
    auto folders = std::move(state_->made_folders);
    // The uncommitted batch removes its temporaries as it goes; then the folders, innermost first.
    state_.reset();
    std::error_code ignored;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) fs::remove(*folder, ignored);
}

Result<void> DocumentWriter::add(const std::string& title, std::uint8_t level, const vrt_ir::Elements& elements) {
    auto& s = *state_;
    const fs::path nodes_dir = s.project_dir / "nodes";
    const fs::path assets_dir = s.project_dir / "AssetMetadata";
    if (!s.folders_made) {
        if (auto made = ensure_folder(nodes_dir, &s.made_folders); !made) return err(made.error());
        if (auto made = ensure_folder(assets_dir, &s.made_folders); !made) return err(made.error());
        s.folders_made = true;
    }
    const std::string asset_id = util::new_uuid_v7_text();
    const std::string node_id = util::new_uuid_v7_text();
    if (s.first_node_id.empty()) s.first_node_id = node_id;
    if (auto written = s.files.add(nodes_dir / (asset_id + ".json"), node_file_text(asset_id, elements)); !written)
        return err(written.error());
    const std::string parent = s.parents.parent_of(level, node_id);
    if (auto written =
            s.files.add(assets_dir / (asset_id + ".json"), json::to_pretty(asset_record(asset_id, title, s.timestamp)));
        !written)
        return err(written.error());

    json::Value node = json::Value::object();
    node["id"] = node_id;
    node["asset_id"] = asset_id;
    node["link_type"] = "primary";
    s.nodes[node_id] = std::move(node);
    s.primary_asset_ids.push_back(asset_id);
    json::Value edge = json::Value::object();
    edge["parent"] = parent;
    edge["child"] = node_id;
    edge["rank"] = s.ranks.next(parent);
    s.edges.push_back(std::move(edge));
    return {};
}

Result<SavedDocument> DocumentWriter::finish(const std::string& bind_name) {
    auto& s = *state_;
    if (auto made = ensure_folder(s.project_dir / "nodes"); !made) return err(made.error());
    if (s.first_node_id.empty()) return err("Empty document");
    if (auto committed = s.files.commit(); !committed) return err(committed.error());
    s.committed = true;

    json::Value bind = json::Value::object();
    bind["id"] = s.bind_id;
    bind["name"] = bind_name;
    bind["nodes"] = std::move(s.nodes);
    bind["edges"] = std::move(s.edges);
    bind["primary_asset_ids"] = std::move(s.primary_asset_ids);
    const fs::path binds_dir = s.project_dir / "binds";
    if (auto made = ensure_folder(binds_dir); !made) return err(made.error());
    if (auto written = util::write_file_atomic(binds_dir / (s.bind_id + ".json"), json::to_pretty(bind)); !written)
        return err(written.error());
    return SavedDocument{s.bind_id, s.first_node_id};
}

Result<SavedDocument> save_document(const fs::path& project_dir, const VrtIrDocument& document,
                                    const std::string& fallback_title) {
    if (document.colophon) write_colophon(project_dir, *document.colophon);
    const std::string bind_name = document.title.value_or(fallback_title);
    DocumentWriter writer(project_dir);
    if (!document.sections.empty()) {
        for (const auto& section : document.sections) {
            if (auto added = writer.add(section.title, section.level, section.elements); !added)
                return err(added.error());
        }
    } else if (const auto* body = document.root ? document.root->node.as<vrt_ir::node::Root>() : nullptr) {
        if (auto added = writer.add(bind_name, 0, body->elements); !added) return err(added.error());
    }
    return writer.finish(bind_name);
}

}  // namespace importer::persistence
