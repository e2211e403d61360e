// Copies of image assets in a fixed folder under the temporary folder, so that the web view can
// load an image from a plain file path:
// <temp>/ostrel/vivividi/userworkbench/assets/<asset id>/<file name of the asset path>.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "broker/broker.hpp"
#include "util/result.hpp"

namespace commands::project::assets {

struct TempImageRequest {
    std::optional<std::string> project_path;  // for project-relative assets; "file://" allowed
    std::string asset_id;                     // one plain path component
    std::string asset_path;
    std::string source;  // "web" (read through the broker), "absolute", anything else: relative
};

// The copy's full path. Errors name the step that failed; an unsafe asset id is refused before
// anything is created.
Result<std::filesystem::path> prepare_temp_image(const TempImageRequest& request, const std::filesystem::path& temp_dir,
                                                 const broker::BrokerState& broker);

}  // namespace commands::project::assets
