#include "support/project_folder.hpp"

namespace test_support {

namespace fs = std::filesystem;

ProjectFolder::ProjectFolder() : path_(root_ / "project"), outside_(root_ / "outside") {
    for (const char* folder : {"AssetMetadata", "resources", "nodes", "binds"}) fs::create_directories(path_ / folder);
    fs::create_directories(outside_);
}

fs::path ProjectFolder::write(const std::string& relative, const std::string& text) const {
    write_file(path_ / relative, text);
    return path_ / relative;
}

fs::path ProjectFolder::write_outside(const std::string& relative, const std::string& text) const {
    write_file(outside_ / relative, text);
    return outside_ / relative;
}

fs::path ProjectFolder::put_record(const builtin::project::types::AssetMetadata& record,
                                   const std::optional<std::string>& file_stem) const {
    return write("AssetMetadata/" + file_stem.value_or(record.id) + ".json", record.to_json());
}

}  // namespace test_support
