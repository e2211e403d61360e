// The bind files of a project: reading, writing and normalizing them, and the trash bind.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/bind.hpp"
#include "util/result.hpp"

namespace binds {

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

// A reader's text on the bind file "binds/<id>.json", which names no file, with the file added.
std::string in_bind_file(std::string_view reason, std::string_view bind_id);

// What the bind files of a project hold ("binds/*.json", one level, folders left out), the trash
// bind included. A bind file that cannot be read or is no bind (a FIFO, a file cut short) is a
// fault, whose text names the file.
struct BindFiles {
    struct Fault {
        std::filesystem::path file;
        std::string text;
    };
    std::vector<types::BindDescriptor> binds;
    std::vector<Fault> faults;
};

// Changes nothing; a missing "binds" folder holds nothing.
Result<BindFiles> read_bind_files(const std::filesystem::path& project_dir);

// The binds of the project, the trash bind left out. Creates "binds", "trush.json" and a
// "Main Bind" when they are missing, or when no bind but the trash reads. A bind file with a
// fault is left out, never written over, logged and its text added to `unreadable`.
Result<std::vector<types::BindDescriptor>> list_binds(const std::filesystem::path& project_dir,
                                                      std::vector<std::string>* unreadable = nullptr);

}  // namespace binds
