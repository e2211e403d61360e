/*
 * Puts the path before an error text, unless it is empty or already in there.
 */
#include "util/file_error.hpp"

namespace util {

std::string naming_file(const std::filesystem::path& path, const std::string& error) {
    const std::string& text = path.native();
    if (text.empty() || error.find(text) != std::string::npos) return error;
    return text + ": " + error;
}

}  // namespace util
