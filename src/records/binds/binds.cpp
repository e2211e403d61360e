/*
 * Keeps a project's bind files readable and in one normal form. Loading and saving both pass
 * through normalize_bind_nodes, so callers and disk see the same link types and export states.
 * Listing first makes sure the folder and the trash bind exist, then scans the folder once,
 * sorting what it finds into binds and faults, and creates a main bind only if no other bind
 * remains. One damaged file therefore costs its own entry, not the whole listing.
 */
#include "binds/binds.hpp"

#include <array>

#include "log_codes/log_code.hpp"
#include "logging/log.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"
#include "util/uuid.hpp"

namespace binds {
namespace fs = std::filesystem;
using types::BindDescriptor;
using types::ProjectBind;

namespace {

constexpr std::array<const char*, 5> EXPORT_STATES = {"wip", "ready", "outline", "exclude", "candidate"};

// Looks at the entry itself without following a link, so a dangling link counts as present. A
// status error other than "not found", such as denied access, also answers false, which keeps
// list_binds from creating a file over something it could not inspect.
bool nothing_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

Result<void> ensure_binds_folder(const fs::path& project_dir) {
    fs::path folder = project_dir / project_files::layout::BINDS;
    if (!nothing_at(folder)) return {};
    return project_files::make_project_folder(folder, project_dir);
}

}  // namespace

// The comparison is exact and case-sensitive: "ready" stays, while "Ready" and an empty string
// become "wip".
std::string normalize_export_state(const std::optional<std::string>& state) {
    if (state) {
        for (const char* known : EXPORT_STATES) {
            if (*state == known) return *state;
        }
    }
    return "wip";
}

// Changes only the nodes; `primary_asset_ids` stays as it was, even where a link type turns into
// "primary".
void normalize_bind_nodes(ProjectBind& bind) {
    for (auto& [key, node] : bind.nodes) {
        if (node.link_type != "primary") node.link_type = "primary";
        std::string state = normalize_export_state(node.export_state);
        if (node.export_state != state) node.export_state = std::move(state);
    }
}

Result<ProjectBind> load_bind(const fs::path& project_dir, const std::string& bind_id) {
    auto file = util::child_path(project_dir / project_files::layout::BINDS, bind_id, ".json", "bind id");
    if (!file) return err(file.error());
    // Checked before reading so that an absent bind gets its own message instead of a read error.
    if (nothing_at(*file)) return err("Bind " + bind_id + ".json not found");
    auto text = project_files::read_text_file(*file, project_dir);
    if (!text) return err(text.error());
    auto bind = ProjectBind::from_json(*text);
    if (!bind) return err(in_bind_file(bind.error(), bind_id));
    normalize_bind_nodes(*bind);
    return bind;
}

// The bind is taken by value, so normalising it leaves a caller's copy untouched. The file name
// comes from the id inside the bind: one loaded from "a.json" whose id is "b" is saved as
// "b.json".
Result<void> save_bind(const fs::path& project_dir, ProjectBind bind) {
    auto file = util::child_path(project_dir / project_files::layout::BINDS, bind.id, ".json", "bind id");
    if (!file) return err(file.error());
    if (auto folder = ensure_binds_folder(project_dir); !folder) return folder;
    normalize_bind_nodes(bind);
    return project_files::write_project_file(*file, bind.to_json(), project_dir);
}

std::string in_bind_file(std::string_view reason, std::string_view bind_id) {
    return project_files::in_file(reason, fs::path(project_files::layout::BINDS) / (std::string(bind_id) + ".json"));
}

Result<BindFiles> read_bind_files(const fs::path& project_dir) {
    const fs::path folder = project_dir / project_files::layout::BINDS;
    BindFiles files;
    if (nothing_at(folder)) return files;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return err(util::os_error_text(ec));
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return err(util::os_error_text(ec));
        // A folder is no bind file; whatever else stands under a bind file's name counts: a FIFO
        // or a dangling link there is a bind out of reach, not an absent one.
        const fs::path& file = entries->path();
        std::error_code kind_unknown;
        if (file.extension() != ".json" || fs::is_directory(file, kind_unknown)) continue;
        auto text = project_files::read_text_file(file, project_dir);
        if (!text) {
            files.faults.push_back({file, std::move(text.error())});
            continue;
        }
        auto bind = ProjectBind::from_json(*text);
        if (!bind) {
            files.faults.push_back({file, project_files::in_file(bind.error(), file, project_dir)});
            continue;
        }
        // The id is the one stored in the file, which is not compared with the file's stem.
        files.binds.push_back({bind->id, bind->name});
    }
    // A failed increment turns the iterator into the end iterator, so the loop simply stops;
    // without this check a partly read folder would pass for a complete one.
    if (ec) return err(util::os_error_text(ec));
    return files;
}

Result<std::vector<BindDescriptor>> list_binds(const fs::path& project_dir, std::vector<std::string>* unreadable) {
    if (auto folder = ensure_binds_folder(project_dir); !folder) return err(folder.error());
    fs::path folder = project_dir / project_files::layout::BINDS;

    // Tests for presence, not readability: a damaged trash file is kept and shows up as a fault
    // below.
    if (nothing_at(folder / (std::string(TRASH_BIND_ID) + ".json"))) {
        ProjectBind trash;
        trash.id = TRASH_BIND_ID;
        trash.name = "Trash";
        // Never listed: one that cannot be written (read-only media) leaves the listing as it is,
        // and the first listing that can write it does.
        if (save_bind(project_dir, std::move(trash)))
            logging::info(log_codes::LogCode::StgInfoGeneric, "Auto-generated Trash Bind because it was missing");
    }

    auto files = read_bind_files(project_dir);
    if (!files) return err(files.error());
    for (const auto& fault : files->faults) {
        logging::warn(log_codes::LogCode::StgInfoGeneric, "Bind file passed over: " + fault.text);
        if (unreadable) unreadable->push_back(fault.text);
    }
    std::vector<BindDescriptor> listed;
    for (auto& bind : files->binds) {
        if (bind.id != TRASH_BIND_ID) listed.push_back(std::move(bind));
    }
    // Also empty when every other bind file has a fault. The new main bind then gets a fresh id,
    // so it lands beside the damaged files.
    if (!listed.empty()) return listed;

    ProjectBind main_bind;
    main_bind.id = util::new_uuid_v7_text();
    main_bind.name = "Main Bind";
    // Copied before the bind is moved into save_bind, since its id and name are still needed for
    // the log and the answer.
    BindDescriptor descriptor{main_bind.id, main_bind.name};
    // Unlike the trash bind, this one is returned to the caller, so a failed write fails the
    // listing.
    if (auto saved = save_bind(project_dir, std::move(main_bind)); !saved) return err(saved.error());
    logging::info(log_codes::LogCode::StgInfoGeneric,
                  "Auto-generated Main Bind " + descriptor.id + " on backend because no active binds existed");
    return std::vector<BindDescriptor>{descriptor};
}

}  // namespace binds
