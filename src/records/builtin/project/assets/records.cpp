#include "builtin/project/assets/records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "builtin/project/assets/paths.hpp"
#include "builtin/project/binds/binds.hpp"
#include "builtin/project/read_text_file.hpp"
#include "builtin/project/scan/asset_census.hpp"
#include "builtin/project/types/bind.hpp"
#include "builtin/project/types/uuid_filename.hpp"
#include "json/error.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"

namespace builtin::project::assets {

using types::AssetMetadata;

namespace {

// The record in "AssetMetadata/<id>.json" when that file is read under `id`.
std::optional<RecordFile> own_record_file(const fs::path& project, std::string_view id) {
    auto file = util::child_path(project / "AssetMetadata", id, ".json", "asset id");
    if (!file) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(*file, ec))) return std::nullopt;
    auto text = read_text_file(*file);
    if (!text) return std::nullopt;
    auto record = AssetMetadata::from_json(*text);
    if (!record || types::extract_uuid_from_filename(*file).value_or(record->id) != id) return std::nullopt;
    return RecordFile{std::move(*record), std::move(*file)};
}

// Why "AssetMetadata/<id>.json" cannot be read, when something stands there.
std::optional<std::string> own_record_read_failure(const fs::path& project, std::string_view id) {
    auto file = util::child_path(project / "AssetMetadata", id, ".json", "asset id");
    if (!file || !paths::exists(*file)) return std::nullopt;
    auto text = read_text_file(*file, project);
    if (text) return std::nullopt;
    return std::move(text.error());
}

}  // namespace

Result<RecordFile> find_record(const fs::path& project, std::string_view id) {
    if (auto own = own_record_file(project, id)) return std::move(*own);
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    auto found = census->assets.find(std::string(id));
    if (found == census->assets.end()) {
        // Something standing at the record's own place that cannot be read (a FIFO, a link to a
        // device) is the answer: the record is there, only out of reach.
        if (auto unread = own_record_read_failure(project, id)) return err(std::move(*unread));
        return err(fmt::format("Asset {} not found", id));
    }
    return RecordFile{std::move(found->second), census->record_files.at(found->first).front()};
}

Result<AssetMetadata> load_asset(const fs::path& project, std::string_view id) {
    if (auto ok = util::check_path_component(id, "asset id"); !ok) return std::unexpected(ok.error());
    if (auto own = own_record_file(project, id)) return std::move(own->record);
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    if (auto found = census->assets.find(std::string(id)); found != census->assets.end()) return found->second;

    // A file whose own "id" differs from its name is still found by its name.
    const fs::path file = project / "AssetMetadata" / (std::string(id) + ".json");
    if (!paths::exists(file)) return err(fmt::format("Asset metadata not found: {}", id));
    auto text = read_text_file(file, project);
    if (!text) return std::unexpected(text.error());
    auto record = AssetMetadata::from_json(*text);
    if (!record) return err(in_file(record.error(), file, project));
    return record;
}

Result<AssetSet> load_assets(const fs::path& project) {
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    return std::move(census->assets);
}

Result<void> write_record_file(const fs::path& file, const AssetMetadata& record) {
    auto written = util::write_file_atomic(file, record.to_json());
    if (!written) return err(fmt::format("Cannot write {}: {}", json::debug_quoted(file.string()), written.error()));
    return {};
}

Result<void> persist_asset_metadata(const fs::path& project, const AssetMetadata& record) {
    if (auto own = own_record_file(project, record.id)) return write_record_file(own->file, record);
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    if (auto found = census->record_files.find(record.id); found != census->record_files.end())
        return write_record_file(found->second.front(), record);
    auto file = util::child_path(project / "AssetMetadata", record.id, ".json", "asset id");
    if (!file) return std::unexpected(file.error());
    return write_record_file(*file, record);
}

namespace {

// The entry a stored path names, a link at its end taken as the link: a deletion removes a
// payload link itself, so the link is what another name must be compared with.
fs::path named_entry(const fs::path& project, std::string_view stored) {
    const fs::path path = (project / paths::slashed(std::string(stored))).lexically_normal();
    if (!path.has_filename()) return paths::canonical_or_same(path);
    return paths::canonical_or_same(path.parent_path()) / path.filename();
}

// The forms in which `stored` reaches a file: the entry it names and where its links lead.
std::array<fs::path, 2> reached_entries(const fs::path& project, std::string_view stored) {
    return {named_entry(project, stored), paths::normalised_payload(project, stored)};
}

// True when another record (any key but `except`) keeps its payload inside the project at `place`.
bool payload_shared(const fs::path& project, const AssetSet& assets, std::string_view except, const fs::path& place) {
    for (const auto& [key, other] : assets) {
        if (key == except || !paths::payload_in_project(other.source) || other.path.empty()) continue;
        const auto reached = reached_entries(project, other.path);
        if (std::ranges::find(reached, place) != reached.end()) return true;
    }
    return false;
}

// The node files the binds show, the trash left out: for each node, the node file the broker and
// the export read ("nodes/<asset id>.json", "nodes/<node id>.json" for a node without an asset)
// and the file its asset's record names. A bind the listing cannot read might show any chapter.
Result<std::set<fs::path>> shown_node_files(const fs::path& project, const scan::AssetCensus& census) {
    auto refused = [](const fs::path& file, const std::string& why) {
        return err(
            fmt::format("Deletion stopped: a bind could not be read, so the chapters it shows cannot be "
                        "told apart ({}: {})",
                        file.string(), why));
    };
    std::set<fs::path> shown;
    auto show = [&](std::string_view stored) {
        for (auto& entry : reached_entries(project, stored)) shown.insert(std::move(entry));
    };
    const fs::path folder = project / "binds";
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) return shown;
    fs::directory_iterator entries(folder, ec);
    if (ec) return refused(folder, util::os_error_text(ec));
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::path file = entries->path();
        const fs::file_status status = fs::status(file, ec);
        // A dangling link shows nothing.
        if (file.extension() != ".json" || status.type() == fs::file_type::not_found || fs::is_directory(status)) {
            ec.clear();
            continue;
        }
        auto text = read_text_file(file);
        if (!text) return refused(file, text.error());
        auto bind = types::ProjectBind::from_json(*text);
        if (!bind) return refused(file, bind.error());
        if (bind->id == binds::TRASH_BIND_ID) continue;
        for (const auto& [node_id, node] : bind->nodes) {
            // An id that is no plain name gives the readers no file.
            if (auto node_file = util::child_path(project / "nodes", node.asset_id.value_or(node_id), ".json"))
                show(node_file->string());
            if (!node.asset_id) continue;
            auto record = census.assets.find(*node.asset_id);
            if (record != census.assets.end() && paths::payload_in_project(record->second.source) &&
                !record->second.path.empty())
                show(record->second.path);
        }
    }
    // A failed step ends the listing: the binds after it were never read.
    if (ec) return refused(folder, util::os_error_text(ec));
    return shown;
}

// Removes a record file found by the census, through the same walk as a payload.
Result<void> remove_record_file(const fs::path& project, const fs::path& file) {
    auto entry = util::find_beneath(project, file.lexically_relative(project));
    if (!entry) return std::unexpected(entry.error());
    return util::remove_entry(*entry);
}

}  // namespace

Result<std::optional<PayloadFile>> payload_to_delete(const fs::path& project, const scan::AssetCensus& census,
                                                     std::string_view key, std::string_view stored,
                                                     PayloadFolders folders) {
    // A record never seen may name the same file.
    if (auto complete = census.complete_for("Deletion"); !complete) return std::unexpected(complete.error());
    std::error_code ec;
    if (fs::symlink_status(project / paths::slashed(std::string(stored)), ec).type() == fs::file_type::not_found)
        return std::nullopt;
    auto base = paths::canonical(project, "project");
    if (!base) return std::unexpected(base.error());
    const bool with_nodes = folders == PayloadFolders::ResourcesAndNodes;
    const auto relative = with_nodes ? paths::payload_below(*base, stored, {"resources", "nodes"})
                                     : paths::payload_below(*base, stored, {"resources"});
    if (!relative)
        return err(fmt::format("Refusing to delete outside the project's {}: {}",
                               with_nodes ? "resources/ and nodes/ folders" : "resources/ folder", stored));
    // A trailing "/" names a folder.
    if (relative->filename().empty()) return std::nullopt;
    const fs::path place = *base / *relative;
    auto entry = util::find_beneath(*base, *relative);
    if (!entry) return err(fmt::format("Refusing to delete {}: {}", stored, entry.error()));
    // A link at the end goes itself, never what it leads to; removed in the checked folder, it
    // cannot take a file outside the project.
    if (!entry->own || !(S_ISREG(entry->own->st_mode) || S_ISLNK(entry->own->st_mode))) return std::nullopt;
    if (payload_shared(project, census.assets, key, place) || census.named_by_unparsed_record(place))
        return std::nullopt;
    if (paths::lies_under(place, *base / "nodes")) {
        auto shown = shown_node_files(project, census);
        if (!shown) return std::unexpected(shown.error());
        if (shown->contains(place)) return std::nullopt;
    }
    return PayloadFile{place, std::move(*entry)};
}

Result<void> remove_payload(const PayloadFile& file) { return util::remove_entry(file.entry); }

Result<std::vector<std::string>> empty_trash(const fs::path& project) {
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    // A live record in a folder never read may still show a trashed record's payload.
    if (auto complete = census->complete_for("Emptying the trash"); !complete) return std::unexpected(complete.error());
    AssetSet& assets = census->assets;

    std::vector<std::string> trashed_keys, trashed_ids;
    for (const auto& [key, record] : assets) {
        if (record.is_trashed == true) {
            trashed_keys.push_back(key);
            trashed_ids.push_back(record.id);
        }
    }
    const fs::path record_folder = project / "AssetMetadata";
    for (const auto& key : trashed_keys) {
        // Only record files are deleted; a record met among the node files is left alone.
        std::vector<fs::path> files;
        for (const auto& file : census->record_files[key]) {
            if (paths::lies_under(file, record_folder)) files.push_back(file);
        }
        const AssetMetadata record = assets.at(key);
        if (!files.empty() && !record.path.empty() && paths::payload_in_project(record.source)) {
            auto payload = payload_to_delete(project, *census, key, record.path, PayloadFolders::ResourcesAndNodes);
            if (!payload) return std::unexpected(payload.error());
            if (*payload) {
                if (auto removed = remove_payload(**payload); !removed) return std::unexpected(removed.error());
            }
        }
        // Every file of the record goes, or a leftover copy would bring the asset back.
        for (const auto& file : files) {
            if (auto removed = remove_record_file(project, file); !removed) return std::unexpected(removed.error());
        }
        // Later trashed records no longer count this one as sharing their payload.
        assets.erase(key);
    }
    return trashed_ids;
}

}  // namespace builtin::project::assets
