#include "project_files/write_file.hpp"

#include <fmt/format.h>

#include <system_error>

#include "project_files/file_names.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"

namespace builtin::project {

namespace fs = std::filesystem;

Result<void> check_written_in_project(const fs::path& file, const fs::path& project_dir) {
    if (project_dir.empty()) return {};
    const fs::path relative = file.lexically_normal().lexically_relative(project_dir.lexically_normal());
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return {};
    const std::string first = relative.begin()->string();
    // "resources" and "exports" may lead elsewhere (pictures on another disk, a synced folder).
    const bool records = first == "nodes" || first == "binds" || first == "AssetMetadata" || first == "config";
    fs::path folder = project_dir;
    for (auto step = relative.begin(); std::next(step) != relative.end(); ++step) {
        folder /= *step;
        if (step == relative.begin() && !records) continue;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(folder, ec)))
            return err(file_failure(
                "write", file, project_dir,
                fmt::format("{} is a link, and the project's files stay inside it", shown_file(folder, project_dir))));
    }
    return {};
}

Result<void> write_project_file(const fs::path& file, std::string_view bytes, const fs::path& project_dir) {
    if (auto inside = check_written_in_project(file, project_dir); !inside) return inside;
    auto written = util::write_file_atomic(file, bytes);
    if (!written) return err(file_failure("write", file, project_dir, written.error()));
    return {};
}

Result<void> make_project_folder(const fs::path& folder, const fs::path& project_dir) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return err(file_failure("create folder", folder, project_dir, util::os_error_text(ec)));
    return {};
}

}  // namespace builtin::project
