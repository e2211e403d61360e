#include "importer/persistence/save_document.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "json/value.hpp"
#include "json/write.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/task.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace importer::persistence {
namespace {

namespace fs = std::filesystem;
namespace vrt_ir = core::vrt_ir;
using core::vrt_document::VrtIrDocument;

constexpr std::string_view FIRST_RANK = "0|i00000:";

// `made`, if given, gains each folder this call creates, the outermost first.
Result<void> ensure_folder(const fs::path& folder, std::vector<fs::path>* made = nullptr) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return {};
    // One level at a time, so only what this call made counts as made: not a folder another
    // process made meanwhile, nor a link standing where the folder should be (that fails).
    std::vector<fs::path> levels{folder};
    for (auto at = folder.parent_path(); !at.empty() && !fs::exists(fs::symlink_status(at, ec));
         at = at.parent_path()) {
        levels.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        // create_directory asks for 0777; the process's mask applies.
        if (fs::create_directory(*level, ec)) {
            if (made) made->push_back(*level);
        } else if (ec) {
            return err(util::os_error_text(ec));
        }
    }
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
        auto [it, first] = last_.try_emplace(parent, FIRST_RANK);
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

// A node file, the entry's elements as the content's root node, written straight from the tree
// into `out` (emptied first; its room is kept from file to file).
void write_node_file(std::string& out, const std::string& asset_id, const vrt_ir::Elements& elements) {
    out.clear();
    json::PrettyWriter file(out);
    file.begin_object();
    file.key("id");
    file.string(asset_id);
    file.key("format_version");
    file.integer(1);
    file.key("content");
    vrt_ir::write_root_json(file, elements);
    file.end_object();
}

// Written as it stands; a failure loses nothing, since the colophon also stays in the body.
void write_colophon(const fs::path& project_dir, const std::string& colophon) {
    json::Value file = json::Value::object();
    file["content"] = colophon;
    (void)util::write_file_atomic(project_dir / "endofbook.json", json::to_pretty(file));
}

}  // namespace

struct DocumentWriter::State {
    fs::path project_dir;
    std::string bind_id = util::new_uuid_v7_text();
    std::string timestamp = util::rfc3339_utc_millis_z(std::chrono::system_clock::now());
    // The node files and asset records become durable together before the bind names them, so
    // a crash leaves at worst files no bind names.
    std::optional<util::AtomicWriteBatch> files{std::in_place};
    // Every file the batch holds: once its commit has begun, some may stand in place.
    std::vector<fs::path> placed;
    bool folders_made = false;
    // The folders made for the save, removed again (when still empty) if the save fails.
    std::vector<fs::path> made_folders;
    // The bind is durable: the save stands.
    bool committed = false;
    json::Value nodes = json::Value::object();
    json::Value edges = json::Value::array();
    json::Value primary_asset_ids = json::Value::array();
    ParentStack parents;
    SiblingRanks ranks;
    std::string first_node_id;
    // The entries are written in order on a worker while the caller goes on (its parse, say); a
    // few may wait their turn, so an entry that takes long to write seldom stops the caller.
    struct Entry {
        std::string asset_id;
        std::string title;
        vrt_ir::Elements elements;
    };
    static constexpr std::size_t ENTRIES_AHEAD = 16;
    std::optional<runtime::mpsc::Sender<Entry>> entries;
    std::optional<runtime::JoinHandle<Result<void>>> writer;
    std::string node_text;

    Result<void> send(Entry entry) {
        if (failure) return err(*failure);
        if (!entries) {
            auto [sender, receiver] = runtime::mpsc::channel<Entry>(ENTRIES_AHEAD);
            entries = std::move(sender);
            // The worker's first failure ends it; its receiver goes, so the next send fails.
            writer = runtime::spawn([this, receiver = std::move(receiver)]() mutable -> Result<void> {
                while (auto next = receiver.recv()) {
                    if (auto written = write_entry(next->asset_id, next->title, next->elements); !written)
                        return written;
                }
                return {};
            });
        }
        if (auto sent = entries->send(std::move(entry)); !sent) return settle();
        return {};
    }

    // Once every entry sent is written: the first failure, if any; it stays the answer.
    Result<void> settle() {
        entries.reset();
        if (writer) {
            auto done = writer->wait();
            writer.reset();
            if (!done) {
                failure = done.error();
            } else if (!*done) {
                failure = done->error();
            }
        }
        if (failure) return err(*failure);
        return {};
    }
    std::optional<std::string> failure;

    Result<void> write_entry(const std::string& asset_id, const std::string& title, const vrt_ir::Elements& elements) {
        write_node_file(node_text, asset_id, elements);
        if (auto written = add_file(project_dir / "nodes" / (asset_id + ".json"), node_text); !written) return written;
        return add_file(project_dir / "AssetMetadata" / (asset_id + ".json"),
                        json::to_pretty(asset_record(asset_id, title, timestamp)));
    }

    Result<void> add_file(fs::path target, std::string_view bytes) {
        if (auto written = files->add(target, bytes); !written) return written;
        placed.push_back(std::move(target));
        return {};
    }

    // A save that failed leaves the project as it was: its files carry fresh ids, so nothing
    // else names them, and of its folders only those it made and left empty go.
    void undo() {
        files.reset();  // removes the temporaries not renamed
        std::error_code ignored;
        for (const auto& file : placed) fs::remove(file, ignored);
        for (auto folder = made_folders.rbegin(); folder != made_folders.rend(); ++folder) fs::remove(*folder, ignored);
    }
};

DocumentWriter::DocumentWriter(fs::path project_dir) : state_(std::make_unique<State>()) {
    state_->project_dir = std::move(project_dir);
}

DocumentWriter::~DocumentWriter() {
    (void)state_->settle();
    if (!state_->committed) state_->undo();
}

Result<void> DocumentWriter::add(std::string title, std::uint8_t level, vrt_ir::Elements elements) {
    auto& s = *state_;
    if (!s.folders_made) {
        if (auto made = ensure_folder(s.project_dir / "nodes", &s.made_folders); !made) return err(made.error());
        if (auto made = ensure_folder(s.project_dir / "AssetMetadata", &s.made_folders); !made)
            return err(made.error());
        s.folders_made = true;
    }
    const std::string asset_id = util::new_uuid_v7_text();
    const std::string node_id = util::new_uuid_v7_text();
    if (s.first_node_id.empty()) s.first_node_id = node_id;
    if (auto sent = s.send({asset_id, std::move(title), std::move(elements)}); !sent) return sent;
    const std::string parent = s.parents.parent_of(level, node_id);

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

Result<SavedDocument> DocumentWriter::finish(const std::string& bind_name, const std::optional<std::string>& colophon) {
    auto& s = *state_;
    if (auto written = s.settle(); !written) return err(written.error());
    if (auto made = ensure_folder(s.project_dir / "nodes"); !made) return err(made.error());
    if (s.first_node_id.empty()) return err("Empty document");
    if (auto committed = s.files->commit(); !committed) return err(committed.error());

    json::Value bind = json::Value::object();
    bind["id"] = s.bind_id;
    bind["name"] = bind_name;
    bind["nodes"] = std::move(s.nodes);
    bind["edges"] = std::move(s.edges);
    bind["primary_asset_ids"] = std::move(s.primary_asset_ids);
    const fs::path binds_dir = s.project_dir / "binds";
    if (auto made = ensure_folder(binds_dir, &s.made_folders); !made) return err(made.error());
    const fs::path bind_file = binds_dir / (s.bind_id + ".json");
    // Renamed into place before its folder's sync fails, the bind goes with the rest.
    s.placed.push_back(bind_file);
    if (auto written = util::write_file_atomic(bind_file, json::to_pretty(bind)); !written) return err(written.error());
    s.committed = true;
    // Only a save that stands changes the colophon.
    if (colophon) write_colophon(s.project_dir, *colophon);
    return SavedDocument{s.bind_id, s.first_node_id};
}

Result<SavedDocument> save_document(const fs::path& project_dir, VrtIrDocument document,
                                    const std::string& fallback_title) {
    const std::string bind_name = document.title.value_or(fallback_title);
    DocumentWriter writer(project_dir);
    if (!document.sections.empty()) {
        for (auto& section : document.sections) {
            if (auto added = writer.add(std::move(section.title), section.level, std::move(section.elements)); !added)
                return err(added.error());
        }
    } else if (auto* body = document.root ? document.root->node.as<vrt_ir::node::Root>() : nullptr) {
        if (auto added = writer.add(bind_name, 0, std::move(body->elements)); !added) return err(added.error());
    }
    return writer.finish(bind_name, document.colophon);
}

}  // namespace importer::persistence
