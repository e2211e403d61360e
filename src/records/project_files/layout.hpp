// The names of a project folder's own files and folders, and the keys and version of a node
// file's envelope: the one record of them every reader and writer of a project uses.
#pragma once

namespace project_files::layout {

// The project's settings (types::ProjectMetadata); a folder holding it is a project.
inline constexpr const char* PROJECT_FILE = "project.json.zarn";
// The lock whoever has the project open holds on it.
inline constexpr const char* LOCK_FILE = ".lock";
// The web UI's state, and the folder of the converter's settings and of the page's two
// free-form files.
inline constexpr const char* UI_STATE_FILE = "ui_state.json";
inline constexpr const char* CONFIG = "config";
inline constexpr const char* CONVERT_FILE = "convert.json";
inline constexpr const char* TODOS_FILE = "todos.json";
inline constexpr const char* SCHEDULE_FILE = "schedule.json";
// The colophon of the last Aozora-style import that had one.
inline constexpr const char* END_OF_BOOK_FILE = "endofbook.json";
// The note an import keeps while it puts its files in place: the prefix, its bind's id, ".json".
inline constexpr const char* IMPORT_NOTE_PREFIX = ".import-";

// One file per node, per bind and per asset record, named "<id>.json"; the assets' payloads.
inline constexpr const char* NODES = "nodes";
inline constexpr const char* BINDS = "binds";
inline constexpr const char* ASSET_METADATA = "AssetMetadata";
inline constexpr const char* RESOURCES = "resources";
// The folders a project holds, in the order a new project makes them.
inline constexpr const char* FOLDERS[] = {NODES, BINDS, ASSET_METADATA, RESOURCES};
// The exports' folder when a plan names none; it and RESOURCES may be links to folders elsewhere.
inline constexpr const char* EXPORTS = "exports";

// A node file: {"id": <node id>, "format_version": 1, "content": <the document>}.
inline constexpr const char* NODE_ID_KEY = "id";
inline constexpr const char* NODE_FORMAT_VERSION_KEY = "format_version";
inline constexpr const char* NODE_CONTENT_KEY = "content";
inline constexpr int NODE_FORMAT_VERSION = 1;

}  // namespace project_files::layout
