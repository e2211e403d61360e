// The web UI's files as they are built into the window module.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace shell::gtk {

// One file of the web UI as it is built into the executable.
struct EmbeddedAsset {
    std::string_view path;  // "/index.html"
    std::span<const unsigned char> brotli;
    std::size_t size;  // of the uncompressed file
};

// Every file of the web UI (generated at build time from ui/).
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
    std::string content_type;
    std::string bytes;
};

// The file for a request path ("/" means "/index.html"), decompressed; none
// when the UI has no such file.
std::optional<Result<ServedAsset>> find_asset(std::string_view path);

}  // namespace shell::gtk
