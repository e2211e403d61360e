/*
 * Walks down from root one name at a time, making and opening each folder relative to the
 * descriptor of the one above. As no step resolves the whole path again, renaming a folder already
 * entered does not redirect the later steps. The first failure ends the walk.
 */
#include "util/own_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <string>

#include "util/beneath.hpp"
#include "util/os_error.hpp"

namespace util {

namespace {

Result<FileDescriptor> enter_own_folder(const FileDescriptor& parent, const std::string& name,
                                        const std::filesystem::path& shown) {
    // EEXIST is no failure: whoever made the folder, its owner is checked below.
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return err(last_os_error_text());
    FileDescriptor folder = open_folder_at(parent.get(), name.c_str());
    if (!folder.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return err(fmt::format("{} is not a folder", shown.string()));
        return err(last_os_error_text());
    }
    struct stat status {};
    // Asked of the open descriptor, so the answer is about the very folder returned.
    if (::fstat(folder.get(), &status) != 0) return err(last_os_error_text());
    if (status.st_uid != ::geteuid()) return err(fmt::format("{} belongs to another user", shown.string()));
    return folder;
}

}  // namespace

Result<FileDescriptor> open_own_folders(const std::filesystem::path& root,
                                        std::initializer_list<std::string_view> names) {
    FileDescriptor current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return err(last_os_error_text());
    // Used for error texts only.
    std::filesystem::path shown = root;
    for (std::string_view name : names) {
        shown /= name;
        auto next = enter_own_folder(current, std::string(name), shown);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
    }
    return current;
}

}  // namespace util
