/*
 * Puts a copy of an asset's image into a temporary folder named after the asset id and returns the
 * copy's path. prepare_temp_image checks the id, makes the folder and picks the file name; then
 * the bytes come from the broker for the source "web", or from a file on disk otherwise. The first
 * step that fails ends the call with its error. A later call with the same id and file name
 * overwrites the earlier copy.
 */
#include "commands/asset/temp_image.hpp"

#include <fstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "json/error.hpp"
#include "util/path_component.hpp"

namespace commands::asset {
namespace {

namespace fs = std::filesystem;
namespace types = builtin::project::types;

constexpr std::string_view FILE_SCHEME = "file://";
constexpr const char* FALLBACK_NAME = "image.png";

// Only the last path component is kept, so the target stays directly inside the asset's folder:
// "img/a.png" gives "a.png", while "img/", "." and ".." give the fallback name.
fs::path target_name(const std::string& asset_path) {
    const fs::path name = fs::path(asset_path).filename();
    if (name.empty() || name == "." || name == "..") return FALLBACK_NAME;
    return name;
}

Result<void> write_web_copy(const TempImageRequest& request, const fs::path& target,
                            const broker::BrokerState& broker) {
    // The broker finds the data by asset id; asset_path has served only to name the target.
    auto payload = broker::send_and_await(
        broker, broker::query::GetAssetData{
                    {}, types::GetAssetDataRequest{request.asset_id, {types::AssetRequestType::Full{}}}});
    if (!payload) return err(payload.error());
    // The target is opened after the data has arrived, because trunc empties an existing file and
    // a failed query should leave an earlier copy as it was.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(payload->data.data()),
                  static_cast<std::streamsize>(payload->data.size()));
    if (!out) {
        std::error_code error(errno, std::generic_category());
        return err(fmt::format("Failed to write web asset data to temp: {}", error.message()));
    }
    return {};
}

// Any source other than "absolute" counts as relative to the project here, since "web" has
// branched off before this call.
Result<fs::path> local_source(const TempImageRequest& request) {
    if (request.source == "absolute") return fs::path(request.asset_path);
    if (!request.project_path) return err("Project path is required for relative/managed assets");
    std::string_view project = *request.project_path;
    if (project.starts_with(FILE_SCHEME)) project.remove_prefix(FILE_SCHEME.size());
    return fs::path(project) / request.asset_path;
}

Result<void> copy_local(const fs::path& source, const fs::path& target) {
    std::error_code error;
    // status follows links, so a link whose target is gone is reported as a missing source. The
    // error_code overloads keep failures in the Result instead of throwing.
    const auto status = fs::status(source, error);
    if (error || !fs::exists(status))
        return err(fmt::format("Source asset path does not exist: {}", json::debug_quoted(source.string())));
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, error))
        return err(fmt::format("Failed to copy file to temp: {}", error.message()));
    return {};
}

}  // namespace

Result<fs::path> prepare_temp_image(const TempImageRequest& request, const fs::path& temp_dir,
                                    const broker::BrokerState& broker) {
    // The id names a folder of its own: nothing that climbs out of the assets folder or splits it.
    if (!util::check_path_component(request.asset_id))
        return err(fmt::format("Invalid asset id for a temporary image: {}", json::debug_quoted(request.asset_id)));
    const fs::path folder = temp_dir / "ostrel" / "vivividi" / "userworkbench" / "assets" / request.asset_id;
    std::error_code error;
    fs::create_directories(folder, error);
    // create_directories returns false when the folder already exists, so the error code is tested
    // and not the return value.
    if (error) return err(fmt::format("Failed to create temp directories: {}", error.message()));
    const fs::path target = folder / target_name(request.asset_path);

    if (request.source == "web") {
        if (auto written = write_web_copy(request, target, broker); !written) return err(written.error());
        return target;
    }
    auto source = local_source(request);
    if (!source) return err(source.error());
    if (auto copied = copy_local(*source, target); !copied) return err(copied.error());
    return target;
}

}  // namespace commands::asset
