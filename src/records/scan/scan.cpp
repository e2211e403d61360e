#include "scan/scan.hpp"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "asset_census/asset_census.hpp"
#include "binds/binds.hpp"
#include "json/parse.hpp"
#include "log_codes/log_code.hpp"
#include "logging/log.hpp"
#include "name_forms/name_forms.hpp"
#include "project_files/layout.hpp"
#include "project_files/project_folders.hpp"
#include "project_files/read_text_file.hpp"
#include "removal/removal.hpp"
#include "text/utf8.hpp"
#include "types/uuid_filename.hpp"
#include "util/os_error.hpp"
#include "walk/tree_walk.hpp"

namespace scan {
namespace fs = std::filesystem;
using types::AssetMetadata;

namespace {

bool exists_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string slashed(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

bool payload_inside_project(const AssetMetadata& asset) {
    return asset.source == "relative" || asset.source == "managed";
}

// A stored payload path in the form files are compared in: slashed,
// lexically normal ("./resources/a.png" and "resources/x/../a.png" both give
// "resources/a.png") and relative to the project, even when stored absolute.
std::optional<std::string> comparable_path(const fs::path& project_dir, const std::string& stored) {
    fs::path path = fs::path(slashed(stored)).lexically_normal();
    if (path.is_absolute()) {
        fs::path base = fs::absolute(project_dir).lexically_normal();
        path = path.lexically_relative(base);
        if (path.empty() || *path.begin() == "..") return std::nullopt;
    }
    std::string text = path.generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty() || text == ".") return std::nullopt;
    return text;
}

// Each payload path in the project, with the key of a record naming it.
std::map<std::string, std::string> used_payload_paths(const fs::path& project_dir,
                                                      const std::map<std::string, AssetMetadata>& assets) {
    std::map<std::string, std::string> used;
    for (const auto& [id, asset] : assets) {
        if (!payload_inside_project(asset)) continue;
        if (auto path = comparable_path(project_dir, asset.path)) used.try_emplace(*path, id);
    }
    return used;
}

// Walks "resources" and hands each regular file's slashed project-relative path; answers
// what it could not read.
template <class Visit>
Result<walk::Unread> walk_resources(const fs::path& project_dir, Visit visit) {
    return walk::walk_tree(project_dir / project_files::layout::RESOURCES,
                           [&](const walk::Entry& entry) -> Result<void> {
                               if (!fs::is_regular_file(entry.own)) return {};
                               fs::path relative = entry.path.lexically_relative(project_dir);
                               if (relative.empty() || *relative.begin() == "..") return err("prefix not found");
                               std::string text = relative.generic_string();
                               if (!text::utf8::valid(text)) return err("Invalid path encoding");
                               return visit(entry.path, slashed(text));
                           });
}

// Adds every asset key that a string of the value equals, object keys included: ids that are
// no UUID ("sample-chapter-1-asset") are named only this way.
void collect_named(const json::Value& value, const std::map<std::string, AssetMetadata>& assets,
                   std::set<std::string>& referenced) {
    auto add = [&](const std::string& text) {
        if (assets.contains(text)) referenced.insert(text);
    };
    if (value.is_string()) {
        add(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            add(key);
            collect_named(member, assets, referenced);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) collect_named(element, assets, referenced);
    }
}

template <class Visit>
Result<walk::Unread> for_each_json_text(const fs::path& folder, Visit visit) {
    return walk::walk_tree(folder, [&](const walk::Entry& entry) -> Result<void> {
        if (entry.path.extension() != ".json" || !entry.names_regular_file()) return {};
        if (auto text = project_files::read_text_file(entry.path)) visit(*text);
        return {};
    });
}

}  // namespace

json::Value ScanReport::to_value() const {
    json::Value value = json::Value::object();
    value["ghosts"] = ghosts;
    value["orphans"] = orphans;
    value["broken_assets"] = broken_assets;
    value["unimported_files"] = unimported_files;
    value["unreadable_binds"] = unreadable_binds;
    value["names_in_other_forms"] = names_in_other_forms;
    return value;
}

std::vector<std::string> ScanReport::findings() const {
    std::vector<std::string> out;
    auto add = [&](std::string_view kind, const std::vector<std::string>& items) {
        for (const auto& item : items) out.push_back(std::string(kind) + ": " + item);
    };
    add("ghosts", ghosts);
    add("orphans", orphans);
    add("broken_assets", broken_assets);
    add("unimported_files", unimported_files);
    add("unreadable_binds", unreadable_binds);
    return out;
}

namespace {

// The binds a scan looks into, the trash left out, as the listing gives them; a read-only scan
// reads them as they are, making none.
Result<std::vector<types::BindDescriptor>> binds_to_scan(const fs::path& project_dir, ScanWrites writes,
                                                         std::vector<std::string>& unreadable) {
    if (writes == ScanWrites::MissingBinds) return binds::list_binds(project_dir, &unreadable);
    auto files = binds::read_bind_files(project_dir);
    if (!files) return err(files.error());
    for (const auto& fault : files->faults) unreadable.push_back(fault.text);
    std::vector<types::BindDescriptor> listed;
    for (auto& bind : files->binds)
        if (bind.id != binds::TRASH_BIND_ID) listed.push_back(std::move(bind));
    return listed;
}

}  // namespace

Result<ScanReport> scan_project_consistency(const fs::path& project_dir, ScanWrites writes) {
    auto census = asset_census::take_asset_census(project_dir);
    if (!census) return err(census.error());
    if (auto complete = walk::refuse_unread(census->unread_folders, "Scan"); !complete) return err(complete.error());
    const auto& assets = census->assets;
    ScanReport report;
    auto listed = binds_to_scan(project_dir, writes, report.unreadable_binds);
    if (!listed) return err(listed.error());

    for (const auto& descriptor : *listed) {
        auto bind = binds::load_bind(project_dir, descriptor.id);
        if (!bind) continue;
        for (const auto& [key, node] : bind->nodes) {
            if (node.asset_id && !assets.contains(*node.asset_id)) report.ghosts.push_back(key);
        }
    }

    std::set<std::string> referenced;
    auto collect = [&](const std::string& text) {
        for (std::size_t pos = 0; pos + 36 <= text.size();) {
            if (types::lower_uuid_at(text, pos)) {
                std::string id = text.substr(pos, 36);
                if (assets.contains(id)) referenced.insert(std::move(id));
                pos += 36;
            } else {
                ++pos;
            }
        }
        if (auto parsed = json::parse(text)) collect_named(*parsed, assets, referenced);
    };
    for (const char* folder : {project_files::layout::NODES, project_files::layout::BINDS}) {
        auto walked = for_each_json_text(project_dir / folder, collect);
        if (!walked) return err(walked.error());
        if (auto complete = walk::refuse_unread(*walked, "Scan"); !complete) return err(complete.error());
    }

    name_forms::OtherForms forms;
    auto present = [&](const fs::path& payload) {
        if (exists_at(payload)) return true;
        const auto other = forms.entry_for(payload);
        return other && exists_at(*other);
    };
    for (const auto& [id, asset] : assets) {
        if (!referenced.contains(id) && asset.is_trashed != true) report.orphans.push_back(id);
        bool broken = (asset.source == "relative" && !present(project_dir / asset.path)) ||
                      (asset.source == "absolute" && !present(asset.path));
        if (broken) report.broken_assets.push_back(id);
    }

    const auto used = used_payload_paths(project_dir, assets);
    // The used paths composed: a file named so is the same name in another Unicode form.
    std::map<std::string, std::map<std::string, std::string>::const_iterator> used_composed;
    for (auto named = used.begin(); named != used.end(); ++named)
        used_composed.try_emplace(text::utf8::composed(named->first), named);
    auto record_file = [&](const std::string& id) {
        const auto files = census->record_files.find(id);
        return files != census->record_files.end() && !files->second.empty()
                   ? files->second.front().lexically_relative(project_dir).generic_string()
                   : fmt::format("{}/{}.json", project_files::layout::ASSET_METADATA, id);
    };
    auto unimported =
        walk_resources(project_dir, [&](const fs::path& file, const std::string& relative) -> Result<void> {
            if (file.filename().string().starts_with('.') || used.contains(relative)) return {};
            if (auto named = used_composed.find(text::utf8::composed(relative)); named != used_composed.end())
                report.names_in_other_forms.push_back(
                    fmt::format("{}: {} names it as {}, the same name in another Unicode form", relative,
                                record_file(named->second->second), named->second->first));
            else
                report.unimported_files.push_back(relative);
            return {};
        });
    if (!unimported) return err(unimported.error());
    if (auto complete = walk::refuse_unread(*unimported, "Scan"); !complete) return err(complete.error());
    return report;
}

Result<std::uint32_t> cleanup_unused_resources(const fs::path& project_dir) {
    std::error_code ec;
    auto census = asset_census::take_asset_census(project_dir);
    if (!census) return err(census.error());
    if (auto complete = census->complete_for("Cleanup"); !complete) return err(complete.error());
    // A link recognised when the project opened leads to the project's pictures on another disk.
    const bool linked = fs::is_symlink(fs::symlink_status(project_dir / project_files::layout::RESOURCES, ec));
    if (linked && !project_files::is_recognised_link(project_dir, project_files::layout::RESOURCES))
        return err("Cleanup stopped: \"resources\" is a symbolic link, so its files may not be the project's");
    // Every record counts, the trashed ones too; a file is compared by what it is, not by the
    // text that names it.
    auto kept = removal::KeptEntries::of(project_dir, *census);
    if (!kept) return err("Cleanup stopped: " + kept.error());

    std::vector<fs::path> unused;
    auto walked = walk_resources(project_dir, [&](const fs::path& file, const std::string&) -> Result<void> {
        // A web asset being downloaded; its import renames it into place when done.
        const std::string name = file.filename().string();
        if (name.starts_with(".download-") && name.ends_with(".part")) return {};
        unused.push_back(file);
        return {};
    });
    if (!walked) return err(walked.error());
    // The files of a folder it could not list were never weighed: a count would claim a clean folder.
    if (auto complete = walk::refuse_unread(*walked, "Cleanup"); !complete) return err(complete.error());

    std::uint32_t removed = 0;
    std::vector<std::string> left_alone;
    for (const auto& file : unused) {
        // Removed in the folder reached without links: a folder swapped for a link since the
        // walk stops the cleanup instead of leading out of the project.
        auto found = removal::find(project_dir, file.lexically_relative(project_dir));
        if (!found) return err("Cleanup stopped: " + found.error());
        if (!found->present() || !S_ISREG(found->entry.own->st_mode) || kept->keeps(found->place, *found->entry.own))
            continue;
        // The folder a link leads to may hold the writer's own files beside the project's, and
        // every file the project puts there is named after its record's id.
        if (linked && !types::extract_uuid_from_filename(file)) {
            left_alone.push_back(file.lexically_relative(project_dir).generic_string());
            continue;
        }
        if (auto gone = removal::remove(*found); !gone) return err(gone.error());
        ++removed;
    }
    if (!left_alone.empty())
        logging::info(log_codes::LogCode::StgInfoGeneric,
                      fmt::format("Cleanup left alone, as \"resources\" is a link and no record's id names them: {}",
                                  fmt::join(left_alone, ", ")));
    return removed;
}

}  // namespace scan
