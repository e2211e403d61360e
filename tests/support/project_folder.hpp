// A real project folder in a temporary place, with helpers to lay down record files and
// payloads the way older and hand-edited projects have them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"
#include "types/asset.hpp"

namespace test_support {

// An image record with fixed times, payload in the project unless `source` says otherwise.
types::AssetMetadata image_record(const std::string& id, const std::string& path,
                                  const std::string& source = "relative");

class ProjectFolder {
public:
    ProjectFolder();  // with "AssetMetadata", "resources", "nodes" and "binds"

    const std::filesystem::path& path() const { return path_; }
    // A sibling folder outside the project, for "absolute" payloads and export targets.
    const std::filesystem::path& outside() const { return outside_; }

    // Writes `text` to `relative` (folders made as needed) and answers the full path.
    std::filesystem::path write(const std::string& relative, const std::string& text) const;
    std::filesystem::path write_outside(const std::string& relative, const std::string& text) const;
    std::string read(const std::filesystem::path& file) const { return read_file(file); }

    // A record written as "AssetMetadata/<file_stem or id>.json".
    std::filesystem::path put_record(const types::AssetMetadata& record,
                                     const std::optional<std::string>& file_stem = std::nullopt) const;

private:
    TempDir root_{"ostrel-project"};
    std::filesystem::path path_, outside_;
};

}  // namespace test_support
