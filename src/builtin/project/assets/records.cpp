/*
 * Finds, loads, saves and purges the asset records of a project. Lookups first try the file named
 * after the id, and walk the project through the census only when that file is absent, unreadable
 * or belongs to another id. Saving searches in the same order, so a changed record goes back to a
 * file it already has. Emptying the trash works from one census and checks the remaining records
 * before it deletes a payload. Nothing is cached between calls, so each one sees the disk as it
 * is.
 */
#include "builtin/project/assets/records.hpp"

#include <fmt/format.h>

#include "builtin/project/assets/paths.hpp"
#include "builtin/project/read_text_file.hpp"
#include "builtin/project/scan/asset_census.hpp"
#include "builtin/project/types/uuid_filename.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"

namespace builtin::project::assets {

using types::AssetMetadata;

namespace {

// The record in "AssetMetadata/<id>.json" when that file is read under `id`.
std::optional<RecordFile> own_record_file(const fs::path& project, std::string_view id) {
    // An id that child_path refuses counts as "no own file" here; the callers decide whether that
    // is an error.
    auto file = util::child_path(project / "AssetMetadata", id, ".json", "asset id");
    if (!file) return std::nullopt;
    std::error_code ec;
    // status follows links, so a link to a regular file is accepted. A missing file or a failed
    // query gives another type and ends the lookup.
    if (!fs::is_regular_file(fs::status(*file, ec))) return std::nullopt;
    auto text = read_text_file(*file);
    if (!text) return std::nullopt;
    auto record = AssetMetadata::from_json(*text);
    // The key is the UUID in the file name, else the id inside the record, as in the census. A
    // file "cover.json" without a UUID in its name and with the inner id "x" is therefore refused
    // when "cover" is asked for.
    if (!record || types::extract_uuid_from_filename(*file).value_or(record->id) != id) return std::nullopt;
    return RecordFile{std::move(*record), std::move(*file)};
}

}  // namespace

Result<RecordFile> find_record(const fs::path& project, std::string_view id) {
    if (auto own = own_record_file(project, id)) return std::move(*own);
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    auto found = census->assets.find(std::string(id));
    if (found == census->assets.end()) return err(fmt::format("Asset {} not found", id));
    // at() and front() rely on the census listing at least one file for each key in its assets.
    return RecordFile{std::move(found->second), census->record_files.at(found->first).front()};
}

Result<AssetMetadata> load_asset(const fs::path& project, std::string_view id) {
    // Checked before anything else because the last fallback below joins the id to a path by hand.
    if (auto ok = util::check_path_component(id, "asset id"); !ok) return std::unexpected(ok.error());
    if (auto own = own_record_file(project, id)) return std::move(own->record);
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    if (auto found = census->assets.find(std::string(id)); found != census->assets.end()) return found->second;

    // A file whose own "id" differs from its name is still found by its name.
    const fs::path file = project / "AssetMetadata" / (std::string(id) + ".json");
    if (!paths::exists(file)) return err(fmt::format("Asset metadata not found: {}", id));
    // From here read and parse failures reach the caller, whereas own_record_file turned the same
    // failures into "no match".
    auto text = read_text_file(file);
    if (!text) return std::unexpected(text.error());
    return AssetMetadata::from_json(*text);
}

Result<AssetSet> load_assets(const fs::path& project) {
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    return std::move(census->assets);
}

Result<void> write_record_file(const fs::path& file, const AssetMetadata& record) {
    return util::write_file_atomic(file, record.to_json());
}

// Without the census step, a record stored under a name other than its id would get a second file.
// Only an id found nowhere creates "AssetMetadata/<id>.json".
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

bool payload_shared(const fs::path& project, const AssetSet& assets, std::string_view except, std::string_view stored) {
    const fs::path place = paths::normalised_payload(project, stored);
    for (const auto& [key, other] : assets) {
        // `except` is compared with the map key, not with the record's id. Trashed records still
        // count as users of a payload; empty_trash depends on this and erases them one by one.
        if (key == except || !paths::payload_in_project(other.source) || other.path.empty()) continue;
        if (paths::normalised_payload(project, other.path) == place) return true;
    }
    return false;
}

namespace {

// Removes the payload file of a trashed record when it lies inside the project.
Result<void> delete_payload(const fs::path& project, const AssetMetadata& record) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link is not mistaken for a missing
    // payload. A payload that is already gone is a success, so a trash run that stopped halfway
    // can be repeated.
    if (fs::symlink_status(project / paths::slashed(record.path), ec).type() == fs::file_type::not_found) return {};
    auto target = paths::confined_payload(project, record.path, "delete");
    if (!target) return std::unexpected(target.error());
    // A folder is never a payload to delete.
    if (!fs::is_regular_file(*target, ec)) return {};
    // remove also returns false when the file has just vanished, but then leaves ec clear; only
    // false together with an error is a failure.
    if (!fs::remove(*target, ec) && ec) return err(util::os_error_text(ec));
    return {};
}

}  // namespace

Result<std::vector<std::string>> empty_trash(const fs::path& project) {
    auto census = scan::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    AssetSet& assets = census->assets;

    // Collected first because the loop below erases from the map. Keys address the census, ids go
    // to the caller, and the two differ when a file name carries another UUID than the record.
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
        // If trashed records A and B share a payload, B still counts while A is handled and the
        // file stays; A is then erased, and at B nobody else uses it, so it goes. A record without
        // a file of its own to delete keeps its payload.
        if (!files.empty() && !record.path.empty() && paths::payload_in_project(record.source) &&
            !payload_shared(project, assets, key, record.path)) {
            // The payload goes before the record files: if this fails, the record is still there
            // and the trash can be emptied again.
            if (auto deleted = delete_payload(project, record); !deleted) return std::unexpected(deleted.error());
        }
        // Every file of the record goes, or a leftover copy would bring the asset back.
        for (const auto& file : files) {
            std::error_code ec;
            if (!fs::remove(file, ec) && ec) return err(util::os_error_text(ec));
        }
        // Later trashed records no longer count this one as sharing their payload.
        assets.erase(key);
    }
    return trashed_ids;
}

}  // namespace builtin::project::assets
