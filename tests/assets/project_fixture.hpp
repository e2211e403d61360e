// A real project folder in a temporary place, with helpers to lay down record files and
// payloads the way older and hand-edited projects have them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "builtin/project/types/asset.hpp"

namespace assets_test {

namespace fs = std::filesystem;

class ProjectFolder {
public:
    ProjectFolder();  // with "AssetMetadata", "resources", "nodes" and "binds"
    ~ProjectFolder();
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    const fs::path& path() const { return path_; }
    // A sibling folder outside the project, for "absolute" payloads and export targets.
    const fs::path& outside() const { return outside_; }

    // Writes `text` to `relative` (folders made as needed) and answers the full path.
    fs::path write(const std::string& relative, const std::string& text) const;
    fs::path write_outside(const std::string& relative, const std::string& text) const;
    std::string read(const fs::path& file) const;

    // A record written as "AssetMetadata/<file_stem or id>.json".
    fs::path put_record(const builtin::project::types::AssetMetadata& record,
                        const std::optional<std::string>& file_stem = std::nullopt) const;

private:
    fs::path root_, path_, outside_;
};

// An image record with fixed times, payload in the project unless `source` says otherwise.
builtin::project::types::AssetMetadata image_record(const std::string& id, const std::string& path,
                                                    const std::string& source = "relative");

// Valid lower-case UUIDs for record ids.
inline const std::string kIdA = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
inline const std::string kIdB = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
inline const std::string kIdC = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d";

}  // namespace assets_test
