/*
 * Creates a small sample project on disk: a new folder with its subfolders, then five files with
 * fixed content. The folder is claimed first, and nothing is written unless that succeeds. The
 * records are then built in memory around one timestamp and shared ids, and are written in turn
 * until one fails.
 */
#include "cli/fixture.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "json/write.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/write_file.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"
#include "types/project_metadata.hpp"
#include "util/os_error.hpp"
#include "util/timestamp.hpp"

namespace layout = project_files::layout;

namespace cli::fixture {
namespace {

namespace fs = std::filesystem;
using namespace types;

// These ids tie the files together: the asset id names its metadata file and its text file and is
// what the bind refers to, while the bind id names the bind's own file.
constexpr const char* ASSET_ID = "fixture-asset-001";
constexpr const char* BIND_ID = "fixture-bind-001";

std::string already_exists(const std::string& out) { return "Output directory already exists: " + out; }

// OUT is named whole, a folder in it relative to it.
std::string cannot_create(const fs::path& folder, const fs::path& out, const std::string& reason) {
    return project_files::file_failure("create folder", folder, out, reason);
}

// OUT is made by this run alone (mkdir fails on anything already there), so a folder that
// appears between the first look and the creation is refused and never written into.
Result<fs::path> create_out(const std::string& out) {
    std::error_code ec;
    // The status is that of a link itself, so even a link that points nowhere counts as existing.
    if (fs::exists(fs::symlink_status(out, ec))) return err(already_exists(out));
    // "a/b/" names the folder b; without the slashes its parent is "a", not "a/b".
    std::string trimmed = out;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // "demo//" becomes "demo", while a lone "/" keeps its slash and never turns into an empty
    // path.
    const fs::path folder(trimmed);
    // A bare name such as "demo" has an empty parent and needs no folders above it.
    if (const fs::path parent = folder.parent_path(); !parent.empty()) {
        // Parents that already exist are fine; only OUT itself has to be new.
        fs::create_directories(parent, ec);
        if (ec) return err(cannot_create(folder, folder, util::os_error_text(ec)));
    }
    if (::mkdir(folder.c_str(), 0777) != 0) {
        // Something took the name after the look above; the message is the same as if it had been
        // there from the start.
        if (errno == EEXIST) return err(already_exists(out));
        return err(cannot_create(folder, folder, util::last_os_error_text()));
    }
    // The files written later go into these folders, so they have to exist before run reaches its
    // writes. A failure here leaves the folders already made.
    for (const char* name : {layout::ASSET_METADATA, layout::BINDS, layout::NODES, layout::RESOURCES}) {
        if (::mkdir((folder / name).c_str(), 0777) != 0)
            return err(cannot_create(folder / name, folder, util::last_os_error_text()));
    }
    // The path without its trailing slashes, which run joins the file names to.
    return folder;
}

ProjectMetadata settings(const std::string& version, const std::string& now) {
    return {"fixture-project-001", "ostrel-novelist", version, "Comprehensive Fixture Test Project", now, now};
}

// The creation and update times are the same moment, as for a record never edited since.
AssetMetadata asset(const std::string& now) {
    AssetMetadata record;
    record.id = ASSET_ID;
    record.asset_type = "cjk";
    record.source = "managed";
    // Has to match the name of the text file that run writes to the resources folder.
    record.path = std::string(ASSET_ID) + ".txt";
    record.title = "Mock Text Asset";
    record.is_trashed = false;
    record.kind = AssetKind::Composite;
    record.created_at = now;
    record.updated_at = now;
    json::Value meta = json::Value::object();
    // A fixed sample value, not counted from the text file.
    meta["char_count"] = 1200;
    meta["language"] = "ja";
    record.meta = std::move(meta);
    record.note = json::Value(nullptr);
    return record;
}

// Two nodes joined by one edge: node1 carries the asset and node2 has none, so the sample covers
// both cases. Each map key repeats the id inside its node, and the edge refers to the nodes by
// those ids.
ProjectBind bind() {
    ProjectBind out;
    out.id = BIND_ID;
    out.name = "Main Bind";
    out.nodes.emplace("node1", VirtualNode{"node1", ASSET_ID, "primary", "wip"});
    out.nodes.emplace("node2", VirtualNode{"node2", std::nullopt, "primary", "wip"});
    out.edges.push_back(BindEdge{"node1", "node2", "a"});
    out.primary_asset_ids.push_back(ASSET_ID);
    return out;
}

// The editor's document form, built from the inside out.
json::Value node_document() {
    json::Value text = json::Value::object();
    text["type"] = "text";
    text["text"] = "Fixture test text";
    json::Value paragraph = json::Value::object();
    paragraph["type"] = "paragraph";
    // The text is moved into its paragraph, and the paragraph into the document below, so neither
    // can be used after that step.
    paragraph["content"] = json::Value::array({std::move(text)});
    json::Value document = json::Value::object();
    document["type"] = "doc";
    document["content"] = json::Value::array({std::move(paragraph)});
    return document;
}

}  // namespace

json::Value FixtureResult::to_value() const {
    json::Value value = json::Value::object();
    value["path"] = path;
    value["version"] = version;
    value["message"] = message;
    return value;
}

void FixtureResult::render_text(std::ostream& out) const {
    out << message << '\n' << "Path: " << path << '\n' << "Version: " << version << '\n';
}

// The folder must be new, so a second run with the same OUT is refused. On success the result
// repeats OUT as it was given, trailing slashes included.
RunOutcome<FixtureResult> run(const std::string& out, const std::string& version) {
    auto folder = create_out(out);
    if (!folder) return err(folder.error());
    // Taken once, so the project settings and the asset record carry the same time.
    const std::string now = util::rfc3339_utc_now();
    // All contents are built before the first write; the paths are relative to the project folder.
    const std::pair<fs::path, std::string> files[] = {
        {layout::PROJECT_FILE, settings(version, now).to_json()},
        {fs::path(layout::ASSET_METADATA) / (std::string(ASSET_ID) + ".json"), asset(now).to_json()},
        {fs::path(layout::RESOURCES) / (std::string(ASSET_ID) + ".txt"), "Mock asset content"},
        {fs::path(layout::BINDS) / (std::string(BIND_ID) + ".json"), bind().to_json()},
        {fs::path(layout::NODES) / "node1.json", json::to_pretty(node_document())},
    };
    // The first failed write ends the run with its error; the folder and the files written before
    // it stay.
    for (const auto& [relative, bytes] : files) {
        if (auto written = project_files::write_project_file(*folder / relative, bytes, *folder); !written)
            return err(written.error());
    }
    return succeeded(std::optional<std::string>(),
                     FixtureResult{out, version, "Fixture project generated successfully."});
}

}  // namespace cli::fixture
