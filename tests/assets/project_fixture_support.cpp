#include "project_fixture.hpp"

#include <fstream>
#include <random>

namespace assets_test {

ProjectFolder::ProjectFolder() {
    std::random_device device;
    root_ = fs::temp_directory_path() / ("assets-test-" + std::to_string(device()) + std::to_string(device()));
    root_ = fs::weakly_canonical(root_);
    path_ = root_ / "project";
    outside_ = root_ / "outside";
    for (const char* folder : {"AssetMetadata", "resources", "nodes", "binds"}) fs::create_directories(path_ / folder);
    fs::create_directories(outside_);
}

ProjectFolder::~ProjectFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

static fs::path write_at(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

fs::path ProjectFolder::write(const std::string& relative, const std::string& text) const {
    return write_at(path_ / relative, text);
}

fs::path ProjectFolder::write_outside(const std::string& relative, const std::string& text) const {
    return write_at(outside_ / relative, text);
}

std::string ProjectFolder::read(const fs::path& file) const {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path ProjectFolder::put_record(const builtin::project::types::AssetMetadata& record,
                                   const std::optional<std::string>& file_stem) const {
    return write("AssetMetadata/" + file_stem.value_or(record.id) + ".json", record.to_json());
}

builtin::project::types::AssetMetadata image_record(const std::string& id, const std::string& path,
                                                    const std::string& source) {
    builtin::project::types::AssetMetadata record;
    record.id = id;
    record.asset_type = "image";
    record.source = source;
    record.path = path;
    record.title = "Cover";
    record.is_trashed = false;
    record.kind = builtin::project::types::AssetKind::Blob;
    record.created_at = "2025-01-01T00:00:00+09:00";
    record.updated_at = "2025-01-01T00:00:00+09:00";
    return record;
}

}  // namespace assets_test
