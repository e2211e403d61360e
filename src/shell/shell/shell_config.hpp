// The desktop shell's settings.
#pragma once
#include <cstdint>
#include <string>

namespace shell {

// The settings of the desktop shell: the main window and how the web UI is served.
struct ShellConfig {
    std::string window_label = "main";
    std::string title = "Ostrel Vivividi";
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    std::uint32_t min_width = 800;
    std::uint32_t min_height = 600;
    // The UI is served from this scheme out of the assets in the executable.
    std::string scheme = "ostrel";
    std::string start_url = "ostrel://app/index.html";
    // Sent with every file of the UI: only our own files run; no remote scripts.
    std::string content_security_policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
        "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
};

}  // namespace shell
