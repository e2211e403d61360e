/*
 * Serves requests about the project as a whole, keeping nothing between calls. The two searches
 * share one walk that loads and parses the binds in turn and ends at the first hit. The migration
 * and node checks start from the project folder alone. An export settles its file name first; with
 * a project open the export runner does the rest, otherwise the bind is loaded and traversed here,
 * its nodes are gathered into one document, and that is converted, encoded and written.
 */
#include "broker/project_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <vector>

#include "binds/binds.hpp"
#include "broker/broker.hpp"
#include "data_check/check.hpp"
#include "export/output.hpp"
#include "export/ruby_style.hpp"
#include "export/runner.hpp"
#include "migration/detect.hpp"
#include "migration/versions.hpp"
#include "model/vrt_ir.hpp"
#include "project_files/layout.hpp"
#include "types/bind.hpp"
#include "util/atomic_write.hpp"
#include "util/path_component.hpp"

namespace layout = project_files::layout;

namespace broker {

namespace {

// The binds of the project in listing order, skipping any that cannot be loaded or read;
// stops when `visit` answers true.
template <class Visit>
Result<void> for_each_bind(sitter::BinderSitter& binder, Visit&& visit) {
    auto ids = binder.list_binds();
    // A failed listing is the one error the walk reports. An empty listing is a success, so the
    // searches then answer with an empty optional.
    if (!ids) return std::unexpected(ids.error());
    for (const auto& id : *ids) {
        auto text = binder.load_bind(id);
        if (!text) continue;
        auto bind = types::ProjectBind::from_json(*text);
        if (!bind) continue;
        // The visitor gets the listing id beside the parsed bind, whose own id comes from the JSON
        // text.
        if (visit(id, *bind)) break;
    }
    return {};
}

}  // namespace

namespace project_requests {

// The match is on edges alone: a node that stands in a bind's node table without an edge is not
// found. Unlike initial_node_id, this search includes the trash bind.
Result<std::optional<types::BindDescriptor>> find_bind_containing_node(sitter::BinderSitter& binder,
                                                                       std::string_view node_id) {
    std::optional<types::BindDescriptor> found;
    auto walked = for_each_bind(binder, [&](const std::string&, const types::ProjectBind& bind) {
        const bool linked = std::ranges::any_of(
            bind.edges, [&](const types::BindEdge& edge) { return edge.child == node_id || edge.parent == node_id; });
        if (linked) found = types::BindDescriptor{bind.id, bind.name};
        return linked;
    });
    if (!walked) return std::unexpected(walked.error());
    return found;
}

Result<std::optional<std::string>> initial_node_id(sitter::BinderSitter& binder) {
    std::optional<std::string> first;
    auto walked = for_each_bind(binder, [&](const std::string& id, const types::ProjectBind& bind) {
        // False means "go on", so the trash bind is passed over wherever it stands in the listing.
        if (id == binds::TRASH_BIND_ID) return false;
        // A bind without a node leaves `first` empty and the walk continues, so after the loop it
        // holds the first hit or nothing.
        first = bind.find_first_node_id();
        return first.has_value();
    });
    if (!walked) return std::unexpected(walked.error());
    return first;
}

std::optional<migration::MigrationPlan> check_migration_needed(const fs::path& project) {
    // A project whose version cannot be read is reported as needing nothing.
    auto version = migration::detect_version(project);
    // The test is for inequality, not order: a version above the supported one also goes on to
    // build_migration_plan.
    if (!version || *version == migration::SUPPORTED_VERSION) return std::nullopt;
    return migration::versions::build_migration_plan(*version);
}

Result<data_check::RepairReport> check_node_data(const fs::path& project, std::string_view node_id) {
    // The id becomes part of a path, so it is checked while the path is built; one such as "../x"
    // never reaches check_node.
    auto file = util::child_path(project / layout::NODES, node_id, ".json", "node id");
    if (!file) return std::unexpected(file.error());
    return data_check::check_node(*file);
}

Result<std::string> export_file_name(const query::RunExport& request) {
    // An empty file name counts as none: file_name "" with export_name "draft" gives the base
    // "draft". The reference points into the request, so no string is copied.
    const std::string& base =
        request.file_name && !request.file_name->empty() ? *request.file_name : request.export_name;
    // The base is checked alone, before the extension is added.
    if (auto plain = util::check_path_component(base, "export file name"); !plain)
        return std::unexpected(plain.error());
    return fmt::format("{}.{}", base, export_::export_extension(request.format));
}

Result<std::string> run_export(const std::optional<fs::path>& project, sitter::BinderSitter& binder,
                               const query::RunExport& request, removal::KeptIndex* kept) {
    // The name comes from a plan or the UI: refused before anything is read, on both roads.
    auto name = export_file_name(request);
    if (!name) return std::unexpected(name.error());
    if (project) {
        // The runner takes the raw file name and export name, not the checked `name`; the check
        // above serves here as a gate. This road alone makes use of `kept`.
        return export_::run_export_internal({.project_folder = project->string(),
                                             .format = request.format,
                                             .target = request.target,
                                             .bind_id = request.target_bind_id,
                                             .include_states = request.include_export_states,
                                             .default_name = request.export_name,
                                             .file_name = request.file_name,
                                             .encoding = request.encoding,
                                             .ruby_style = request.ruby_style,
                                             .local_path = request.local_path,
                                             .kept = kept});
    }
    // Without a project the bind and nodes come from the back-ends; the closed back-ends
    // refuse the bind.
    auto text = binder.load_bind(request.target_bind_id);
    if (!text) return std::unexpected(text.error());
    auto bind = types::ProjectBind::from_json(*text);
    if (!bind) return std::unexpected(bind.error());
    // traverse fills `taken` with the node ids to export, and their order there becomes the order
    // of the text.
    const std::set<std::string> include_set(request.include_export_states.begin(), request.include_export_states.end());
    IdList taken;
    if (auto walked = ZarnBroker::traverse(*bind, types::ROOT_PARENT, include_set, taken); !walked)
        return std::unexpected(walked.error());

    model::vrt_ir::Elements elements;
    for (const auto& node_id : taken) {
        // at() throws for an unknown id, so this relies on traverse returning only keys of
        // bind->nodes.
        const auto& asset_id = bind->nodes.at(node_id).asset_id;
        // Content is stored under the asset id when the node has one, else under the node id. A
        // node that cannot be loaded or parsed is left out and the export goes on, whereas an
        // unreadable bind ends it.
        auto value = binder.load_node(asset_id ? *asset_id : node_id);
        if (!value) continue;
        auto node = model::vrt_ir::VrtIrNode::from_json_value(std::move(*value));
        if (!node) continue;
        export_::append_to_document(elements, std::move(*node));
    }
    // The exporter takes a single node, so the gathered elements go under one root; if no node was
    // usable, that root is empty and is still exported.
    const model::vrt_ir::VrtIrNode document = model::vrt_ir::node::Root{std::move(elements)};

    const auto exporter = export_::exporter_for(request.format, export_::RubyStyle::from_option(request.ruby_style));
    if (!exporter) return err(fmt::format("Unsupported format: {}", request.format));
    auto exported = exporter->export_node(document);
    if (!exported) return std::unexpected(exported.error());
    // Target and local path are looked at after the conversion, so an unsupported format or a
    // failed conversion is reported ahead of them.
    if (request.target != "local") return err("Only target 'local' is supported");
    if (!request.local_path) return err("Local path is not specified");
    auto bytes = export_::encode_for_file(std::move(*exported), request.encoding);
    if (!bytes) return err("Shift_JIS encoding failed");
    // Joining an absolute path would replace the folder, and ".." would climb out of it; the name
    // check at the top rules out both.
    const fs::path output = fs::path(*request.local_path) / *name;
    if (auto written = util::write_file_atomic(output, *bytes); !written) return std::unexpected(written.error());
    return output.string();
}

}  // namespace project_requests

}  // namespace broker
