/*
 * Loads, saves and lists the binds a project keeps as JSON files in its "binds" folder. Loading
 * and saving both run normalize_bind_nodes, so a bind handed to a caller and one written to disk
 * follow the same node rules. Listing also writes: it sees to the folder and the trash bind first,
 * and when it finds no other bind it saves a new main bind through save_bind and returns that one.
 */
#include "builtin/project/binds/binds.hpp"

#include <array>

#include "builtin/project/read_text_file.hpp"
#include "log_codes/log_code.hpp"
#include "logging/log.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"
#include "util/uuid.hpp"

namespace builtin::project::binds {
namespace fs = std::filesystem;
using types::BindDescriptor;
using types::ProjectBind;

namespace {

constexpr std::array<const char*, 5> EXPORT_STATES = {"wip", "ready", "outline", "exclude", "candidate"};

// Looks at the name itself without following a link, so a dangling link counts as something there.
// A status that cannot be read is not `not_found` either, so the callers go on and the next access
// reports the error.
bool nothing_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

Result<void> ensure_binds_folder(const fs::path& project_dir) {
    fs::path folder = project_dir / "binds";
    if (!nothing_at(folder)) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return err(util::os_error_text(ec));
    return {};
}

}  // namespace

std::string normalize_export_state(const std::optional<std::string>& state) {
    if (state) {
        for (const char* known : EXPORT_STATES) {
            // The match is exact, case included: "ready" stays, while "Ready" and "" become "wip".
            if (*state == known) return *state;
        }
    }
    return "wip";
}

void normalize_bind_nodes(ProjectBind& bind) {
    for (auto& [key, node] : bind.nodes) {
        if (node.link_type != "primary") node.link_type = "primary";
        std::string state = normalize_export_state(node.export_state);
        if (node.export_state != state) node.export_state = std::move(state);
    }
}

Result<ProjectBind> load_bind(const fs::path& project_dir, const std::string& bind_id) {
    auto file = util::child_path(project_dir / "binds", bind_id, ".json", "bind id");
    if (!file) return err(file.error());
    if (nothing_at(*file)) return err("Bind " + bind_id + ".json not found");
    auto text = read_text_file(*file);
    if (!text) return err(text.error());
    auto bind = ProjectBind::from_json(*text);
    if (!bind) return err(bind.error());
    normalize_bind_nodes(*bind);
    return bind;
}

// Takes the bind by value, so that the normalising below changes this copy and not the caller's
// bind.
Result<void> save_bind(const fs::path& project_dir, ProjectBind bind) {
    auto file = util::child_path(project_dir / "binds", bind.id, ".json", "bind id");
    if (!file) return err(file.error());
    if (auto folder = ensure_binds_folder(project_dir); !folder) return folder;
    normalize_bind_nodes(bind);
    return util::write_file_atomic(*file, bind.to_json());
}

Result<std::vector<BindDescriptor>> list_binds(const fs::path& project_dir) {
    if (auto folder = ensure_binds_folder(project_dir); !folder) return err(folder.error());
    fs::path folder = project_dir / "binds";

    // Goes by the name alone: a trash file that is there but does not parse is not replaced.
    if (nothing_at(folder / (std::string(TRASH_BIND_ID) + ".json"))) {
        ProjectBind trash;
        trash.id = TRASH_BIND_ID;
        trash.name = "Trash";
        // Never listed: one that cannot be written (read-only media) leaves the listing as it is,
        // and the first listing that can write it does.
        if (save_bind(project_dir, std::move(trash)))
            logging::info(log_codes::LogCode::StgInfoGeneric, "Auto-generated Trash Bind because it was missing");
    }

    std::vector<BindDescriptor> listed;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return err(util::os_error_text(ec));
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return err(util::os_error_text(ec));
        const fs::directory_entry& entry = *entries;
        bool regular = entry.is_regular_file(ec);
        if (ec) {
            // One dangling link must not hide every other bind.
            logging::warn(log_codes::LogCode::StgCheckFolderFailed,
                          "Skipped bind entry " + entry.path().string() + ": " + util::os_error_text(ec));
            ec.clear();
            continue;
        }
        if (!regular || entry.path().extension() != ".json") continue;
        auto text = read_text_file(entry.path());
        if (!text) continue;
        auto bind = ProjectBind::from_json(*text);
        // The id inside the file counts here, not the file's name.
        if (!bind || bind->id == TRASH_BIND_ID) continue;
        listed.push_back({bind->id, bind->name});
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if done;
    // without this check a broken listing could pass for an empty one and get a new main bind.
    if (ec) return err(util::os_error_text(ec));
    if (!listed.empty()) return listed;

    ProjectBind main_bind;
    main_bind.id = util::new_uuid_v7_text();
    main_bind.name = "Main Bind";
    // Copied out first, as the bind is moved into save_bind.
    BindDescriptor descriptor{main_bind.id, main_bind.name};
    if (auto saved = save_bind(project_dir, std::move(main_bind)); !saved) return err(saved.error());
    logging::info(log_codes::LogCode::StgInfoGeneric,
                  "Auto-generated Main Bind " + descriptor.id + " on backend because no active binds existed");
    return std::vector<BindDescriptor>{descriptor};
}

}  // namespace builtin::project::binds
