// Records and ids for the asset tests, on the shared project folder and TLS server.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "support/project_folder.hpp"
#include "support/tls_server.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"

namespace assets_test {

namespace fs = std::filesystem;
using test_support::ProjectFolder;
using test_support::TlsServer;

using test_support::image_record;

// Valid lower-case UUIDs for record ids.
inline const std::string ID_A = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
inline const std::string ID_B = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
inline const std::string ID_C = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d";

// A file last changed an hour ago, as an interrupted write would have left it.
inline void write_old(const fs::path& file) {
    test_support::write_file(file, "bytes");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The bind "main" ("Draft") showing one node, whose asset is `asset_id`.
inline std::string one_node_bind(const std::string& asset_id) {
    types::ProjectBind bind;
    bind.id = "main";
    bind.name = "Draft";
    bind.nodes["node-1"] = {"node-1", asset_id, "primary", "wip"};
    bind.edges.push_back({"root", "node-1", "0|h00001:"});
    return bind.to_json();
}

}  // namespace assets_test
