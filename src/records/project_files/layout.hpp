// The names of a project folder's own files and folders, and the keys and version of a node
// file's envelope: the one record of them every reader and writer of a project uses.
#pragma once

namespace project_files::layout {

// The project's settings (types::ProjectMetadata); a folder holding it is a project.
inline constexpr const char* PROJECT_FILE = "project.json.zarn";
// The web UI's state, and the folder of the converter's settings ("config/convert.json").
inline constexpr const char* UI_STATE_FILE = "ui_state.json";
inline constexpr const char* CONFIG = "config";

// One file per node, per bind and per asset record, named "<id>.json"; the assets' payloads.
inline constexpr const char* NODES = "nodes";
inline constexpr const char* BINDS = "binds";
inline constexpr const char* ASSET_METADATA = "AssetMetadata";
inline constexpr const char* RESOURCES = "resources";
// The folders a project holds, in the order a new project makes them.
inline constexpr const char* FOLDERS[] = {NODES, BINDS, ASSET_METADATA, RESOURCES};

// A node file: {"id": <node id>, "format_version": 1, "content": <the document>}.
inline constexpr const char* NODE_ID_KEY = "id";
inline constexpr const char* NODE_FORMAT_VERSION_KEY = "format_version";
inline constexpr const char* NODE_CONTENT_KEY = "content";
inline constexpr int NODE_FORMAT_VERSION = 1;

}  // namespace project_files::layout
