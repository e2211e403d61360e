#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builtin/project/types/bind.hpp"
#include "util/result.hpp"

namespace builtin::project::binds {

// The trash bind's id and file stem. Stored projects rely on the spelling.
inline constexpr const char* TRASH_BIND_ID = "trush";

// A known export state unchanged; anything else (or none) is "wip".
std::string normalize_export_state(const std::optional<std::string>& state);

// Every node gets link_type "primary" and a known export state.
void normalize_bind_nodes(types::ProjectBind& bind);

// Reads "binds/<id>.json", normalised. The file is not rewritten.
Result<types::ProjectBind> load_bind(const std::filesystem::path& project_dir, const std::string& bind_id);

// Normalises the bind and writes it to "binds/<its id>.json".
Result<void> save_bind(const std::filesystem::path& project_dir, types::ProjectBind bind);

// The binds of the project, the trash bind left out. Creates "binds",
// "trush.json" and a "Main Bind" when they are missing.
Result<std::vector<types::BindDescriptor>> list_binds(const std::filesystem::path& project_dir);

}  // namespace builtin::project::binds
