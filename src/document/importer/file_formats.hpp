// The catalogue of import formats, for the command line's scan and convert.
#pragma once

#include <string>
#include <vector>

namespace importer {

struct FileFormatInfo {
    std::string id;
    std::vector<std::string> extensions;
    std::string name;
    friend bool operator==(const FileFormatInfo&, const FileFormatInfo&) = default;
};

// Aozora-style, plain, then the editor's own format.
std::vector<FileFormatInfo> get_supported_file_formats();

}  // namespace importer
