/*
 * Serves the import commands by calling the importer, the Aozora parser and the format model, and
 * shaping their results as JSON. The two file commands check their paths before any import code
 * runs. The feature list and the ruby segmentation are public functions with thin handlers over
 * them, so other code can use them without an ipc call. No state is kept between calls, and the
 * import works on the project folder it is given, not through the broker.
 */
#include "commands/project/importers.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "export/exporter.hpp"
#include "importer/formats/aozora/parser.hpp"
#include "importer/import_file.hpp"
#include "model/feature.hpp"
#include "model/format.hpp"
#include "project_files/layout.hpp"
#include "text/newline.hpp"
#include "util/absolute_path.hpp"

namespace layout = project_files::layout;

namespace commands::project::importers {
namespace {

namespace vrt_ir = model::vrt_ir;

// Serves plain text, marked words and the empty placeholder alike. Ruby segments are built apart
// because they carry a third key.
json::Value text_segment(std::string text) {
    json::Value segment = json::Value::object();
    segment["type"] = "text";
    segment["text"] = std::move(text);
    return segment;
}

Result<json::Value> get_feature_registry(ipc::Call&) { return feature_registry(); }

Result<json::Value> parse_ruby_text_segments(ipc::Call& call) { return ruby_text_segments(call.string("content")); }

// An absent value becomes an explicit null, so the page finds the key in every reply.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// Only reports what the file looks like and takes no project. A path that is not absolute is
// refused before the file is opened.
Result<json::Value> analyze_txt_file(ipc::Call& call) {
    const std::string& file_path = call.string("filePath");
    if (auto absolute = util::check_absolute_path(file_path, "filePath"); !absolute) return err(absolute.error());
    auto analysis = importer::analyze_import_file(file_path, std::nullopt);
    if (!analysis) return err(analysis.error());
    json::Value out = json::Value::object();
    out["format"] = analysis->format;
    out["title"] = optional_text(analysis->title);
    out["author"] = optional_text(analysis->author);
    out["section_count"] = analysis->section_count;
    return out;
}

// The import writes its folders into the one it is given: only ever into a project.
Result<void> check_project_folder(const std::string& project_path) {
    if (auto absolute = util::check_absolute_path(project_path, "projectPath"); !absolute) return absolute;
    std::error_code ec;
    // The `error_code` form does not throw: a missing folder or one that cannot be looked into
    // gives false and ends in the same refusal as a folder without the project file.
    if (!std::filesystem::is_regular_file(std::filesystem::path(project_path) / layout::PROJECT_FILE, ec))
        return err(fmt::format("{:?} is not a project folder", project_path));
    return {};
}

// Both paths are checked before `import_file` runs, the project first, so a refused call leaves
// the project as it was. The reply carries the ids of the bind and node the import reports.
Result<json::Value> import_txt_file(ipc::Call& call) {
    const std::string& project_path = call.string("projectPath");
    const std::string& file_path = call.string("filePath");
    if (auto project = check_project_folder(project_path); !project) return err(project.error());
    if (auto absolute = util::check_absolute_path(file_path, "filePath"); !absolute) return err(absolute.error());
    auto imported = importer::import_file(project_path, file_path, false, std::nullopt);
    if (!imported) return err(imported.error());
    json::Value out = json::Value::object();
    out["bind_id"] = imported->bind_id;
    out["node_id"] = imported->node_id;
    return out;
}

}  // namespace

// The set of supported features comes from the editor format itself, so the `supported` flags
// follow that format and no second list has to be kept in step.
json::Value feature_registry() {
    namespace format = model::format;
    json::Value out = json::Value::array();
    for (const auto& info : format::feature_infos_for(format::MoxilEditorFormat{}.supported_features())) {
        json::Value entry = json::Value::object();
        entry["key"] = std::string(model::feature_name(info.feature));
        entry["label"] = info.label;
        entry["description"] = info.description;
        entry["supported"] = info.supported;
        out.push_back(std::move(entry));
    }
    return out;
}

// Line ends are normalized before parsing. Elements Text "my " and Ruby with base "本" and reading
// "ほん" give {"type": "text", "text": "my "} and {"type": "ruby", "text": "本", "ruby": "ほん"}.
json::Value ruby_text_segments(std::string_view content) {
    json::Value out = json::Value::array();
    auto text = text::newline::normalize_newline_code(content);
    for (const auto& element : importer::formats::aozora::parser::parse_text_segment(text)) {
        // `as` gives null for a node of another kind, so the branches try one kind after the other
        // and the first match decides.
        if (const auto* plain = element.node.as<vrt_ir::node::Text>()) {
            out.push_back(text_segment(plain->text));
        } else if (const auto* ruby = element.node.as<vrt_ir::node::Ruby>()) {
            json::Value segment = json::Value::object();
            segment["type"] = "ruby";
            // A gaiji in the base stands as it is written, so the reading stays over its word.
            segment["text"] = export_::ruby_base_text(*ruby, export_::GaijiInBase::Annotation);
            segment["ruby"] = ruby->text;
            out.push_back(std::move(segment));
        } else if (element.node.as<vrt_ir::node::Emphasis>() || element.node.as<vrt_ir::node::SideLine>() ||
                   element.node.as<vrt_ir::node::FontSize>() || element.node.as<vrt_ir::node::Box>()) {
            // A marked word is still part of the running text.
            out.push_back(text_segment(importer::formats::aozora::parser::visible_text(element.node)));
        } else {
            // Any other element still gives a segment, an empty one, so that segment i stands for
            // element i.
            out.push_back(text_segment({}));
        }
    }
    return out;
}

// No row names a service: these handlers work from their arguments alone.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::Mode;
    return {
        {"analyze_txt_file", Mode::Sync, {arg("filePath", String)}, analyze_txt_file},
        {"get_feature_registry", Mode::Sync, {}, get_feature_registry},
        {"import_txt_file", Mode::Sync, {arg("projectPath", String), arg("filePath", String)}, import_txt_file},
        {"parse_ruby_text_segments", Mode::Sync, {arg("content", String)}, parse_ruby_text_segments},
    };
}

}  // namespace commands::project::importers
