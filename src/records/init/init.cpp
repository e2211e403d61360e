/*
 * Decides where a new project may go, lays out its folders and two starting files, and changes the
 * name of an existing one. Creation checks the place first, makes the folders that are missing,
 * then writes the project metadata and a first bind, each under a fresh id. Renaming reads the
 * stored metadata, parses it as a check, and writes it back with two members changed. A failure
 * returns at once and does not undo the steps before it.
 */
#include "init/init.hpp"

#include <fmt/format.h>

#include "json/error.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "migration/types.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "types/bind.hpp"
#include "types/project_metadata.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace init {
namespace fs = std::filesystem;
using types::ProjectBind;
using types::ProjectMetadata;

Result<void> check_folder_name(std::string_view name) {
    // Only the exact names "." and ".." are refused, so "..." or "a..b" passes. A NUL is refused
    // because system calls end a path there: "a\0b" would reach them as "a".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return err(
            fmt::format("The project name {} cannot name a folder of its own: it must not be empty, "
                        "\".\" or \"..\", nor hold \"/\"",
                        json::debug_quoted(name)));
    return {};
}

namespace {

bool nothing_at(const fs::path& path) {
    std::error_code ec;
    // The link itself is looked at, so a dangling link counts as something there. So does a path
    // whose status cannot be read, since only a definite not_found answers true.
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

Result<void> ensure_folder(const fs::path& path, const fs::path& project_dir) {
    if (!nothing_at(path)) return {};
    return project_files::make_project_folder(path, project_dir);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    // Links are followed here, so a link to a folder counts as one; an error answers false.
    return fs::is_directory(path, ec);
}

}  // namespace

Result<void> check_creatable(const fs::path& project_dir) {
    if (!nothing_at(project_dir / project_files::layout::PROJECT_FILE)) {
        return err("A project already exists at " + project_dir.string() + " (it holds project.json.zarn)");
    }
    // A plain file where a folder belongs would make every later save fail.
    for (const char* name : {"", project_files::layout::NODES, project_files::layout::BINDS,
                             project_files::layout::ASSET_METADATA, project_files::layout::RESOURCES}) {
        // The empty name stands for the project folder itself. Joining it would give "novel/", and
        // a plain file looked up with that trailing separator reports as not found, so the check
        // would miss it.
        const fs::path place = *name ? project_dir / name : project_dir;
        std::error_code ec;
        if (fs::exists(fs::status(place, ec)) && !is_folder(place))
            return err(json::debug_quoted(place.string()) + " exists and is not a folder");
    }
    return {};
}

Result<void> create_project(const fs::path& project_dir, const std::string& name) {
    if (auto creatable = check_creatable(project_dir); !creatable) return creatable;
    // The folders come before the project file: if one cannot be made, no project file exists yet,
    // so a second try is not refused as an existing project, and ensure_folder skips the folders
    // already there.
    if (auto made = ensure_folder(project_dir, project_dir); !made) return made;
    for (const char* folder : project_files::layout::FOLDERS) {
        if (auto made = ensure_folder(project_dir / folder, project_dir); !made) return made;
    }

    ProjectMetadata metadata;
    metadata.id = util::new_uuid_v7_text();
    metadata.software = "ostrel-novelist";
    metadata.version = migration::SUPPORTED_VERSION;
    metadata.name = name;
    metadata.created_at = util::rfc3339_local_now();
    metadata.updated_at = util::rfc3339_local_now();
    if (auto written = project_files::write_project_file(project_dir / project_files::layout::PROJECT_FILE,
                                                         metadata.to_json(), project_dir);
        !written) {
        return written;
    }

    ProjectBind bind;
    bind.id = util::new_uuid_v7_text();
    bind.name = "Main Bind";
    return project_files::write_project_file(project_dir / project_files::layout::BINDS / (bind.id + ".json"),
                                             bind.to_json(), project_dir);
}

Result<void> rename_project(const fs::path& project_dir, const std::string& new_name) {
    fs::path file = project_dir / project_files::layout::PROJECT_FILE;
    if (nothing_at(file)) return err(std::string(project_files::layout::PROJECT_FILE) + " not found");
    auto text = project_files::read_text_file(file, project_dir);
    if (!text) return err(text.error());
    // Parsed as typed metadata first, so that text which does not parse as such is refused before
    // a write.
    auto metadata = ProjectMetadata::from_json(*text);
    if (!metadata) return err(project_files::in_file(metadata.error(), file, project_dir));

    std::string now = util::rfc3339_local_now();
    std::string output;
    auto value = json::from_text<json::Value>(*text);
    if (value && value->is_object()) {
        // Patch the stored object so members of other versions survive the rename.
        (*value)["name"] = new_name;
        (*value)["updated_at"] = now;
        output = json::to_pretty(*value);
    } else {
        metadata->name = new_name;
        metadata->updated_at = now;
        output = metadata->to_json();
    }
    return project_files::write_project_file(file, output, project_dir);
}

}  // namespace init
