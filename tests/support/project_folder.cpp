/*
 * Lays out a project folder and a sibling folder under one temporary root and writes files into
 * them. Records go through the same write() as other project files.
 */
#include "support/project_folder.hpp"

namespace test_support {

namespace fs = std::filesystem;

types::AssetMetadata image_record(const std::string& id, const std::string& path, const std::string& source) {
    types::AssetMetadata record;
    record.id = id;
    record.asset_type = "image";
    record.source = source;
    record.path = path;
    record.title = "Cover";
    record.is_trashed = false;
    record.kind = types::AssetKind::Blob;
    record.created_at = "2025-01-01T00:00:00+09:00";
    record.updated_at = "2025-01-01T00:00:00+09:00";
    return record;
}

// Relies on root_ being declared before the two paths, as members are initialised in that order.
ProjectFolder::ProjectFolder() : path_(root_ / "project"), outside_(root_ / "outside") {
    for (const char* folder : {"AssetMetadata", "resources", "nodes", "binds"}) fs::create_directories(path_ / folder);
    fs::create_directories(outside_);
}

// An absolute `relative` would replace path_ in the join and leave the project.
fs::path ProjectFolder::write(const std::string& relative, const std::string& text) const {
    write_file(path_ / relative, text);
    return path_ / relative;
}

fs::path ProjectFolder::write_outside(const std::string& relative, const std::string& text) const {
    write_file(outside_ / relative, text);
    return outside_ / relative;
}

// The stem changes only the file name: id "a1" with stem "old" gives old.json, still holding "a1".
fs::path ProjectFolder::put_record(const types::AssetMetadata& record,
                                   const std::optional<std::string>& file_stem) const {
    return write("AssetMetadata/" + file_stem.value_or(record.id) + ".json", record.to_json());
}

}  // namespace test_support
