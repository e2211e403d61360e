/*
 * Places a copy of an asset's image in a per-asset folder under the temporary directory and
 * returns the copy's path. The asset id is checked first, then the folder is opened and kept as a
 * descriptor, and the target file is created relative to it. Bytes come from the broker when the
 * source is "web", otherwise from a local file whose path must turn out absolute. Both routes meet
 * in create_target and write_all, and errors travel back as text with the failing stage in front.
 */
#include "commands/project/assets/temp_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "json/error.hpp"
#include "project_files/read_text_file.hpp"
#include "util/absolute_path.hpp"
#include "util/os_error.hpp"
#include "util/own_folders.hpp"
#include "util/path_component.hpp"

namespace commands::project::assets {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FILE_SCHEME = "file://";
constexpr const char* FALLBACK_NAME = "image.png";

// Keeps only the last component, since the name is later used relative to the open folder:
// "images/cat.png" gives "cat.png". A path ending in a slash has an empty last part and, like "."
// and "..", gets the fallback name.
fs::path target_name(const std::string& asset_path) {
    const fs::path name = fs::path(asset_path).filename();
    if (name.empty() || name == "." || name == "..") return FALLBACK_NAME;
    return name;
}

// The copy is made anew at its name: a link or anything else standing there is replaced, never
// followed.
Result<util::FileDescriptor> create_target(const util::FileDescriptor& folder, const std::string& name) {
    // No file there yet is the normal first case, hence ENOENT passes. With flags 0 a link is
    // removed itself, not what it points to, and a directory at that name makes the call fail.
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) return err(util::last_os_error_text());
    // O_EXCL makes the open fail if something has appeared at the name since the unlink, rather
    // than writing into it. The process umask narrows mode 0666.
    util::FileDescriptor target(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!target.valid()) return err(util::last_os_error_text());
    return target;
}

// One write may take fewer bytes than offered: if 4 of 10 are accepted, the pointer moves by 4 and
// 6 remain. A size of 0 succeeds at once and leaves an empty file.
Result<void> write_all(const util::FileDescriptor& target, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(target.get(), data, size);
        // A signal interrupted the call before any byte was written, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(util::last_os_error_text());
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> write_web_copy(const TempImageRequest& request, const util::FileDescriptor& folder,
                            const std::string& name, const broker::BrokerState& broker) {
    // Fetched before create_target removes the old file, so a failed request leaves an earlier
    // copy in place.
    auto payload = broker::send_and_await(
        broker, broker::query::GetAssetData{
                    {}, types::GetAssetDataRequest{request.asset_id, {types::AssetRequestType::Full{}}}});
    if (!payload) return err(payload.error());
    auto target = create_target(folder, name);
    // Failing to create the file and failing to fill it end in one result, so both get the same
    // prefix below.
    auto written = target
                       ? write_all(*target, reinterpret_cast<const char*>(payload->data.data()), payload->data.size())
                       : Result<void>(err(target.error()));
    if (!written) return err(fmt::format("Failed to write web asset data to temp: {}", written.error()));
    return {};
}

// Never a file relative to the working folder of the backend, wherever it was started.
Result<fs::path> local_source(const TempImageRequest& request) {
    if (request.source == "absolute") {
        if (auto absolute = util::check_absolute_path(request.asset_path, "assetPath"); !absolute)
            return err(absolute.error());
        return fs::path(request.asset_path);
    }
    // Reached for each source value other than "absolute"; "web" has already been handled by the
    // caller.
    if (!request.project_path) return err("Project path is required for relative/managed assets");
    std::string_view project = *request.project_path;
    if (project.starts_with(FILE_SCHEME)) project.remove_prefix(FILE_SCHEME.size());
    // Joining with an absolute right side discards the left: "/p" with "img/a.png" gives
    // "/p/img/a.png", but with "/x/a.png" gives "/x/a.png". That is why the check below accepts a
    // project path that is not absolute when the joined path is.
    fs::path source = fs::path(project) / request.asset_path;
    if (auto absolute = util::check_absolute_path(project, "projectPath"); !absolute && !source.is_absolute())
        return err(absolute.error());
    return source;
}

Result<void> copy_into(const fs::path& source, const util::FileDescriptor& target) {
    auto from = project_files::open_regular_file(source);
    if (!from) return err(from.error());
    // Copies in blocks of 65536 bytes, so memory use does not grow with the image.
    char block[1 << 16];
    while (true) {
        const ssize_t n = ::read(from->descriptor.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(util::last_os_error_text());
        // A read of 0 bytes marks the end of the file and is the only successful way out of the
        // loop.
        if (n == 0) return {};
        if (auto written = write_all(target, block, static_cast<std::size_t>(n)); !written) return written;
    }
}

Result<void> copy_local(const fs::path& source, const util::FileDescriptor& folder, const std::string& name) {
    std::error_code error;
    // Follows links, so a link whose target is gone counts as missing. Looking before
    // create_target keeps an earlier copy when the source does not exist.
    const auto status = fs::status(source, error);
    if (error || !fs::exists(status))
        return err(fmt::format("Source asset path does not exist: {}", json::debug_quoted(source.string())));
    auto target = create_target(folder, name);
    auto copied = target ? copy_into(source, *target) : Result<void>(err(target.error()));
    if (!copied) return err(fmt::format("Failed to copy file to temp: {}", copied.error()));
    return {};
}

}  // namespace

Result<fs::path> prepare_temp_image(const TempImageRequest& request, const fs::path& temp_dir,
                                    const broker::BrokerState& broker) {
    // The id names a folder of its own: nothing that climbs out of the assets folder or splits it.
    if (!util::check_path_component(request.asset_id))
        return err(fmt::format("Invalid asset id for a temporary image: {}", json::debug_quoted(request.asset_id)));
    // The temporary folder itself is the system's (or the one set for the application), taken as
    // it is; only the folders below it are walked step by step.
    std::error_code made;
    // The error code keeps this from throwing and is not examined: if the directory is still
    // missing, opening the folders below it fails and reports that.
    fs::create_directories(temp_dir, made);
    auto folder = util::open_own_folders(temp_dir, {"ostrel", "vivividi", "userworkbench", "assets", request.asset_id});
    if (!folder) return err(fmt::format("Failed to create temp directories: {}", folder.error()));
    const std::string name = target_name(request.asset_path).string();
    // Spells out the same folders as the open_own_folders call above; the two lists must stay
    // equal, or the returned path would not lead to the file that was written.
    const fs::path target = temp_dir / "ostrel" / "vivividi" / "userworkbench" / "assets" / request.asset_id / name;

    // Needs no project path, because the broker finds the payload by asset id; asset_path supplies
    // only the file name.
    if (request.source == "web") {
        if (auto written = write_web_copy(request, *folder, name, broker); !written) return err(written.error());
        return target;
    }
    auto source = local_source(request);
    if (!source) return err(source.error());
    if (auto copied = copy_local(*source, *folder, name); !copied) return err(copied.error());
    return target;
}

}  // namespace commands::project::assets
