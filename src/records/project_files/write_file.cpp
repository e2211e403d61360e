#include "project_files/write_file.hpp"

#include <system_error>

#include "project_files/file_names.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"

namespace builtin::project {

namespace fs = std::filesystem;

Result<void> write_project_file(const fs::path& file, std::string_view bytes, const fs::path& project_dir) {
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
