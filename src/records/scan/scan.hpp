// The scan of a project: references that do not hold and payload files nothing uses.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace scan {

// References that do not hold and payload files nothing uses.
struct ScanReport {
    std::vector<std::string> ghosts;            // bind nodes whose asset record is missing
    std::vector<std::string> orphans;           // untrashed assets no node or bind file mentions
    std::vector<std::string> broken_assets;     // assets whose payload file is missing
    std::vector<std::string> unimported_files;  // "resources/..." files no asset names
    std::vector<std::string> unreadable_binds;  // bind files left out of the listing, each fault naming its file
    // "resources/..." files a record names in another Unicode form (the same name once composed),
    // kept as that record's, each saying so; no fault, so no finding.
    std::vector<std::string> names_in_other_forms;

    json::Value to_value() const;
    // Each finding as "<list>: <entry>", the list named by its key in `to_value`, but for the
    // files kept under their names in another form.
    std::vector<std::string> findings() const;
};

// Whether a scan may make the binds a listing makes when they are missing.
enum class ScanWrites { MissingBinds, Nothing };

// Changes nothing but, with `MissingBinds`, the binds that listing creates when they are missing.
Result<ScanReport> scan_project_consistency(const std::filesystem::path& project_dir,
                                            ScanWrites writes = ScanWrites::MissingBinds);

// Removes files under "resources" that no asset record names; answers how many.
// A record file or a folder of "resources" that cannot be read stops it before anything
// is removed, and a record file that does not parse spares every file whose name its
// text holds. Each file is removed in its folder reached without following a link.
Result<std::uint32_t> cleanup_unused_resources(const std::filesystem::path& project_dir);

}  // namespace scan
