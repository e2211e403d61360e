/*
 * Writes files and makes folders by one of two routes, depending on whether the path lies inside
 * the project. Inside, open_project_folder walks down to the folder and applies its link rules;
 * otherwise the path is used as named. A write first obtains the folder and file name from
 * reach_project_file, then passes both to the atomic write.
 */
#include "project_files/write_file.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "project_files/file_names.hpp"
#include "project_files/project_folders.hpp"
#include "util/os_error.hpp"

namespace project_files {

namespace fs = std::filesystem;

namespace {

// The path of `path` inside the project, lexically normal; none when it is not inside. The
// project may be named as given or by its canonical path.
std::optional<fs::path> inside_project(const fs::path& path, const fs::path& project_dir) {
    if (project_dir.empty()) return std::nullopt;
    auto below = [&](const fs::path& project) -> std::optional<fs::path> {
        // With project "/p", "/p/nodes/../binds/x.json" gives "binds/x.json", and "/q/x" gives
        // "../q/x", which counts as outside.
        const fs::path relative = path.lexically_normal().lexically_relative(project.lexically_normal());
        if (relative.empty() || *relative.begin() == "..") return std::nullopt;
        // An empty path stands for the project folder itself; both callers test for it and take
        // the outside route.
        if (relative == ".") return fs::path();
        return relative;
    };
    // The canonical path is tried second, for a project opened through a link while the file is
    // named by its real location.
    if (auto relative = below(project_dir)) return relative;
    std::error_code ec;
    const fs::path canonical = fs::canonical(project_dir, ec);
    return ec ? std::nullopt : below(canonical);
}

}  // namespace

Result<util::FileInFolder> reach_project_file(const fs::path& file, const fs::path& project_dir) {
    const auto relative = inside_project(file, project_dir);
    if (!relative || relative->empty()) {
        auto named = util::in_named_folder(file);
        if (!named) return err(file_failure("write", file, project_dir, named.error()));
        return named;
    }
    // A missing folder fails the write here, so it has to be made beforehand. For a file directly
    // in the project the parent is empty, which opens the project folder itself.
    auto folder = open_project_folder(project_dir, relative->parent_path(), Missing::Refuse);
    if (!folder) return err(file_failure("write", file, project_dir, folder.error()));
    return util::FileInFolder{std::make_shared<const util::FileDescriptor>(std::move(*folder)),
                              relative->filename().string(), file};
}

Result<void> write_project_file(const fs::path& file, std::string_view bytes, const fs::path& project_dir) {
    auto reached = reach_project_file(file, project_dir);
    // This error already names the file, so it is passed on without another prefix.
    if (!reached) return std::unexpected(reached.error());
    auto written = util::write_file_atomic(*reached, bytes);
    if (!written) return err(file_failure("write", file, project_dir, written.error()));
    return {};
}

Result<void> make_project_folder(const fs::path& folder, const fs::path& project_dir) {
    if (const auto relative = inside_project(folder, project_dir); relative && !relative->empty()) {
        auto made = open_project_folder(project_dir, *relative, Missing::Make);
        if (!made) return err(file_failure("create folder", folder, project_dir, made.error()));
        return {};
    }
    std::error_code ec;
    // create_directories reports no error for a folder that already exists, so repeating the call
    // is harmless.
    fs::create_directories(folder, ec);
    if (ec) return err(file_failure("create folder", folder, project_dir, util::os_error_text(ec)));
    return {};
}

}  // namespace project_files
