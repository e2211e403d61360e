#include "assets/records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "asset_census/asset_census.hpp"
#include "asset_paths/asset_paths.hpp"
#include "binds/binds.hpp"
#include "json/error.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "types/bind.hpp"
#include "types/uuid_filename.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"

namespace assets {

using types::AssetMetadata;

namespace {

// The record in "AssetMetadata/<id>.json" when that file is read under `id`.
std::optional<RecordFile> own_record_file(const fs::path& project, std::string_view id) {
    auto file = util::child_path(project / project_files::layout::ASSET_METADATA, id, ".json", "asset id");
    if (!file) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(*file, ec))) return std::nullopt;
    auto text = project_files::read_text_file(*file);
    if (!text) return std::nullopt;
    auto record = AssetMetadata::from_json(*text);
    if (!record || types::extract_uuid_from_filename(*file).value_or(record->id) != id) return std::nullopt;
    return RecordFile{std::move(*record), std::move(*file)};
}

// Why "AssetMetadata/<id>.json" cannot be read, when something stands there.
std::optional<std::string> own_record_read_failure(const fs::path& project, std::string_view id) {
    auto file = util::child_path(project / project_files::layout::ASSET_METADATA, id, ".json", "asset id");
    if (!file || !asset_paths::exists(*file)) return std::nullopt;
    auto text = project_files::read_text_file(*file, project);
    if (text) return std::nullopt;
    return std::move(text.error());
}

}  // namespace

Result<RecordFile> find_record(const fs::path& project, std::string_view id) {
    if (auto own = own_record_file(project, id)) return std::move(*own);
    auto census = asset_census::take_asset_census(project);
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
    auto census = asset_census::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    if (auto found = census->assets.find(std::string(id)); found != census->assets.end()) return found->second;

    // A file whose own "id" differs from its name is still found by its name.
    const fs::path file = project / project_files::layout::ASSET_METADATA / (std::string(id) + ".json");
    if (!asset_paths::exists(file)) return err(fmt::format("Asset metadata not found: {}", id));
    auto text = project_files::read_text_file(file, project);
    if (!text) return std::unexpected(text.error());
    auto record = AssetMetadata::from_json(*text);
    if (!record) return err(project_files::in_file(record.error(), file, project));
    return record;
}

Result<AssetSet> load_assets(const fs::path& project) {
    auto census = asset_census::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    return std::move(census->assets);
}

Result<void> write_record_file(const fs::path& file, const AssetMetadata& record) {
    // A record lies in "AssetMetadata" or "nodes": the project is the folder above that.
    auto reached = project_files::reach_project_file(file, file.parent_path().parent_path());
    if (!reached) return std::unexpected(reached.error());
    auto written = util::write_file_atomic(*reached, record.to_json());
    if (!written) return err(fmt::format("Cannot write {}: {}", json::debug_quoted(file.string()), written.error()));
    return {};
}

Result<void> persist_asset_metadata(const fs::path& project, const AssetMetadata& record) {
    if (auto own = own_record_file(project, record.id)) return write_record_file(own->file, record);
    auto census = asset_census::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    if (auto found = census->record_files.find(record.id); found != census->record_files.end())
        return write_record_file(found->second.front(), record);
    auto file = util::child_path(project / project_files::layout::ASSET_METADATA, record.id, ".json", "asset id");
    if (!file) return std::unexpected(file.error());
    return write_record_file(*file, record);
}

Result<std::vector<std::string>> empty_trash(const fs::path& project, removal::KeptIndex* index) {
    // A live record in a folder never read may still show a trashed record's payload.
    auto asked = removal::ask_kept(project, index, removal::KeptEntries::Trashed::KeepNothing, "Emptying the trash");
    if (!asked) return std::unexpected(asked.error());
    removal::Keepers& kept = *asked->kept;

    const fs::path record_folder = project / project_files::layout::ASSET_METADATA;
    struct Trashed {
        const removal::TrashedRecord& record;
        std::vector<removal::Found> files;  // its record files under "AssetMetadata"
    };
    // Everything is looked at before anything goes, so that a refusal changes nothing.
    std::vector<Trashed> trashed;
    for (const auto& record : asked->trashed) {
        if (auto plain = removal::check_stored_path(record.path, fmt::format("the payload of asset {}", record.key));
            !plain)
            return std::unexpected(plain.error());
        Trashed entry{record, {}};
        bool shown = false;
        // Only record files are deleted; a record met among the node files is left alone.
        for (const auto& file : record.files) {
            if (!asset_paths::lies_under(file, record_folder)) continue;
            auto found = removal::find(project, file.lexically_relative(project));
            if (!found) return std::unexpected(found.error());
            if (!found->present()) continue;
            // A record that a bind still shows stays, payload and all: the bind would lose it.
            shown = shown || kept.keeps(found->place, *found->entry.own);
            entry.files.push_back(std::move(*found));
        }
        if (!shown) trashed.push_back(std::move(entry));
    }

    std::vector<std::string> emptied;
    for (auto& [record, files] : trashed) {
        const std::string& key = record.key;
        if (!files.empty() && !record.path.empty() && asset_paths::payload_in_project(record.source)) {
            auto payload =
                removal::payload_to_delete(project, kept, key, record.path, removal::PayloadFolders::ResourcesAndNodes);
            if (!payload) return std::unexpected(payload.error());
            if (*payload) {
                if (auto removed = removal::remove(**payload); !removed) return std::unexpected(removed.error());
            }
        }
        // Every file of the record goes, or a leftover copy would bring the asset back.
        for (const auto& file : files) {
            if (auto removed = removal::remove(file); !removed) return std::unexpected(removed.error());
        }
        // Later trashed records no longer count this one as sharing their payload.
        kept.release(key);
        emptied.push_back(record.id);
    }
    return emptied;
}

}  // namespace assets
