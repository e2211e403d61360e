#include "export/runner.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "asset_paths/asset_paths.hpp"
#include "assets/asset_capability_catalog.hpp"
#include "assets/records.hpp"
#include "export/bind_walk.hpp"
#include "export/output.hpp"
#include "export/ruby_style.hpp"
#include "json/read.hpp"
#include "logging/log.hpp"
#include "model/vrt_ir.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "types/bind.hpp"
#include "util/absolute_path.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"

namespace layout = project_files::layout;

namespace export_ {

namespace {

namespace fs = std::filesystem;
namespace vrt_ir = model::vrt_ir;
using log_codes::LogCode;

constexpr std::string_view LOG_PREFIX = "run_export_internal: ";

void log_warn(const std::string& message) { logging::warn(LogCode::AppIoError, std::string(LOG_PREFIX) + message); }
void log_error(const std::string& message) { logging::error(LogCode::AppIoError, std::string(LOG_PREFIX) + message); }

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

// A failure logged at `log`'s level and answered, so the run ends with it.
std::unexpected<std::string> node_failure(void (*log)(const std::string&), std::string message) {
    log(message);
    return std::unexpected(std::move(message));
}

// True when the asset's record reads and its type is a blob (a picture, a video, a document):
// those have no node file by design. Every other type holds text, an imported chapter's too.
bool has_no_node_file(const fs::path& project, const std::string& asset_id) {
    auto record = assets::load_asset(project, asset_id);
    if (!record) return false;
    auto kind = assets::capability_catalog::kind_for(record->asset_type);
    return kind && *kind == types::AssetKind::Blob;
}

// The node's document, none for a node that has no text. A text node the bind names but that
// cannot be had ends the run: an export without one of its chapters must not look like a good
// one.
Result<std::optional<vrt_ir::VrtIrNode>> read_node(const fs::path& project, const std::string& node_id,
                                                   const types::VirtualNode& node) {
    const std::string& asset_id = node.asset_id ? *node.asset_id : node_id;
    // The asset id comes from the bind file: it names a file under "nodes" only if it is one
    // plain name.
    auto file = util::child_path(project / layout::NODES, asset_id, ".json", "asset id");
    if (!file) return node_failure(log_error, fmt::format("Invalid asset id for node {}: {}", node_id, file.error()));
    if (!file_exists(*file)) {
        std::string message = fmt::format("Node file does not exist (asset_id: {}): \"{}\"", asset_id, file->string());
        if (!has_no_node_file(project, asset_id)) return node_failure(log_warn, std::move(message));
        log_warn(message);
        return std::nullopt;
    }
    auto text = project_files::read_text_file(*file, project);
    if (!text)
        return node_failure(log_error, fmt::format("Failed to read node file for {}: {}", node_id, text.error()));
    auto value = json::from_text<json::Value>(*text);
    if (!value)
        return node_failure(log_error, fmt::format("Failed to parse JSON for node {}: {}", node_id, value.error()));
    if (!value->is_object() || !value->contains("content"))
        return node_failure(log_warn, fmt::format("Node JSON has no 'content' field: {}", node_id));
    auto content = vrt_ir::VrtIrNode::from_json_value(std::move((*value)["content"]));
    if (!content)
        return node_failure(log_error,
                            fmt::format("Failed to deserialize VrtIrNode for node {}: {}", node_id, content.error()));
    return std::move(*content);
}

// The export replaces what stands at `output`, which is a removal: the gate is asked as for any
// replacement, inside the project and out.
Result<void> check_replacement(const fs::path& project, const fs::path& output, removal::KeptIndex* kept) {
    auto base = asset_paths::canonical(project, "project");
    if (!base) return std::unexpected(base.error());
    return removal::check_replaceable(*base, asset_paths::canonical_or_same(output.parent_path()) / output.filename(),
                                      kept);
}

}  // namespace

Result<std::string> run_export_internal(const ExportRequest& request) {
    // The base name comes from a plan or the UI: refused before anything is read unless it
    // stays inside the target folder.
    const std::string_view base =
        request.file_name && !request.file_name->empty() ? std::string_view(*request.file_name) : request.default_name;
    if (auto plain = util::check_path_component(base, "export file name"); !plain)
        return std::unexpected(plain.error());

    const fs::path project(request.project_folder);
    std::error_code ec;
    if (!fs::exists(fs::status(project, ec)))
        return err(fmt::format("Project directory does not exist: {}", request.project_folder));

    auto bind_file = util::child_path(project / layout::BINDS, request.bind_id, ".json", "bind id");
    if (!bind_file) return std::unexpected(bind_file.error());
    if (!file_exists(*bind_file)) return err(fmt::format("Bind file not found: {}", request.bind_id));
    auto bind_text = project_files::read_text_file(*bind_file, project);
    if (!bind_text) return err(fmt::format("Failed to read bind file: {}", bind_text.error()));
    auto bind = types::ProjectBind::from_json(*bind_text);
    if (!bind) return err(fmt::format("Failed to parse bind JSON: {}", bind.error()));

    const std::set<std::string> include_set(request.include_states.begin(), request.include_states.end());
    std::vector<std::string> node_ids;
    if (auto walked = broker::BindTraversal::traverse(*bind, types::ROOT_PARENT, include_set, node_ids); !walked)
        return std::unexpected(walked.error());

    vrt_ir::Elements elements;
    for (const auto& node_id : node_ids) {
        auto node = read_node(project, node_id, bind->nodes.at(node_id));
        if (!node) return std::unexpected(node.error());
        if (*node) append_to_document(elements, std::move(**node));
    }
    const vrt_ir::VrtIrNode document = vrt_ir::node::Root{std::move(elements)};

    const auto exporter = exporter_for(request.format, RubyStyle::from_option(request.ruby_style));
    if (!exporter) return err(fmt::format("Unsupported format for export: {}", request.format));
    auto text = exporter->export_node(document);
    if (!text) return err(fmt::format("Exporter error: {}", text.error()));

    const std::string name = fmt::format("{}.{}", base, export_extension(request.format));
    fs::path folder;
    if (request.target == "local") {
        // An empty folder would put the file wherever the process happens to run.
        if (!request.local_path || request.local_path->empty())
            return err("Local path is not specified for target 'local'");
        if (auto absolute = util::check_absolute_path(*request.local_path, "local_path"); !absolute)
            return std::unexpected(absolute.error());
        folder = *request.local_path;
    } else {
        folder = project / layout::EXPORTS;
        if (auto made = project_files::make_project_folder(folder, project); !made)
            return err(fmt::format("Failed to create exports directory: {}", made.error()));
    }
    const fs::path output = folder / name;

    auto bytes = encode_for_file(std::move(*text), request.encoding);
    if (!bytes) {
        log_error("Shift_JIS encoding failed");
        return err("Encoding error: Shift_JIS encode failed");
    }

    if (auto allowed = check_replacement(project, output, request.kept); !allowed)
        return err(fmt::format("Failed to write output file: {}", allowed.error()));
    // Inside the project the folder is reached as every project file's is, never through a link
    // but "exports" as recognised; a folder chosen elsewhere is taken as named.
    auto reached = project_files::reach_project_file(output, project);
    if (!reached) return err(fmt::format("Failed to write output file: {}", reached.error()));
    if (auto written = util::write_file_atomic(*reached, *bytes); !written)
        return err(fmt::format("Failed to write output file: {}",
                               project_files::file_failure("write", output, project, written.error())));
    logging::info(LogCode::AppInfo, fmt::format("{}Export successful. File size: {} bytes", LOG_PREFIX, bytes->size()));
    return output.string();
}

}  // namespace export_
