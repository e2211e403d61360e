// HTTPS downloads of web assets (libcurl, loaded at the first download): HTTPS only, also for
// every redirect; the peer's certificate and host name are always verified; a total time limit
// and a size cap.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace assets {

struct DownloadOptions {
    // For the whole transfer: connecting, redirects and the body.
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
    // A larger body is an error, so a huge or endless answer cannot fill the disk.
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
    // Trust exactly the certificates in this PEM file instead of the system's (tests use a
    // certificate of their own). Verification itself cannot be turned off.
    std::optional<std::filesystem::path> ca_file;
};

// Fetches `url` with a GET request and writes the body to `destination`, a file of `project`
// (created or replaced). On failure the destination is removed. Errors:
//   "Failed to download asset: {client error}"   sending, TLS, redirects, time-out, size cap
//   "Failed to download asset: HTTP 404 Not Found" a status outside 200-299
//   "Failed to read download body: {client error}" the answer broke off in the body
Result<void> download_https(const std::filesystem::path& project, std::string_view url,
                            const std::filesystem::path& destination, const DownloadOptions& options = {});

// "Not Found" for 404; "Unknown Status" for a code without a standard phrase.
std::string_view reason_phrase(long status);

}  // namespace assets
