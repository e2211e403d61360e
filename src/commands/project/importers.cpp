/*
 * Builds the editor format's feature list and splits text into plain and ruby segments, then
 * offers both as commands. The public functions take no call, so they can be used without the
 * command layer; two small wrappers in the unnamed namespace fit them to the signature a row
 * needs. The table from rows() ties command names to these wrappers.
 */
#include "commands/project/importers.hpp"

#include <string>

#include "commands/not_available.hpp"
#include "importer/core/feature.hpp"
#include "importer/core/format.hpp"
#include "importer/formats/aozora/parser.hpp"
#include "text/newline.hpp"

namespace commands::project::importers {
namespace {

namespace vrt_ir = importer::core::vrt_ir;

json::Value text_segment(std::string text) {
    json::Value segment = json::Value::object();
    segment["type"] = "text";
    segment["text"] = std::move(text);
    return segment;
}

// A ruby's base as plain text: only its text nodes count.
std::string base_text(const vrt_ir::Nodes& base) {
    // A base of Text "a", some other node and Text "b" gives "ab"; a base without text nodes gives
    // an empty string.
    std::string out;
    for (const auto& node : base) {
        if (const auto* text = node.as<vrt_ir::node::Text>()) out += text->text;
    }
    return out;
}

Result<json::Value> get_feature_registry(ipc::Call&) { return feature_registry(); }

Result<json::Value> parse_ruby_text_segments(ipc::Call& call) { return ruby_text_segments(call.string("content")); }

}  // namespace

json::Value feature_registry() {
    namespace format = importer::core::format;
    json::Value out = json::Value::array();
    // feature_infos_for receives the format's supported set, and the flag in each info is copied
    // as it comes, so unsupported features can be listed too.
    for (const auto& info : format::feature_infos_for(format::MoxilEditorFormat{}.supported_features())) {
        json::Value entry = json::Value::object();
        entry["key"] = std::string(importer::core::feature_name(info.feature));
        entry["label"] = info.label;
        entry["description"] = info.description;
        entry["supported"] = info.supported;
        out.push_back(std::move(entry));
    }
    return out;
}

json::Value ruby_text_segments(std::string_view content) {
    json::Value out = json::Value::array();
    // The new variable is already in scope in its own initializer, but a name before :: is looked
    // up among namespaces and types only, so text::newline still finds the namespace. Newlines are
    // normalized before parsing, so the segments carry the normalized form.
    auto text = text::newline::normalize_newline_code(content);
    for (const auto& element : importer::formats::aozora::parser::parse_text_segment(text)) {
        if (const auto* plain = element.node.as<vrt_ir::node::Text>()) {
            out.push_back(text_segment(plain->text));
        } else if (const auto* ruby = element.node.as<vrt_ir::node::Ruby>()) {
            json::Value segment = json::Value::object();
            segment["type"] = "ruby";
            segment["text"] = base_text(ruby->base);
            segment["ruby"] = ruby->text;
            out.push_back(std::move(segment));
        } else {
            // Any other kind of element leaves an empty text segment, which keeps segments and
            // elements in step: Text "a", another kind and Text "b" give "a", "" and "b".
            out.push_back(text_segment({}));
        }
    }
    return out;
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::Mode;
    // The argument name in a row has to match the one its body asks for, as "content" does in
    // parse_ruby_text_segments.
    return {
        // Analysis and import come with the text-import pipeline.
        {"analyze_txt_file", Mode::Sync, {arg("filePath", String)}, not_available},
        {"get_feature_registry", Mode::Sync, {}, get_feature_registry},
        {"import_txt_file", Mode::Sync, {arg("projectPath", String), arg("filePath", String)}, not_available},
        {"parse_ruby_text_segments", Mode::Sync, {arg("content", String)}, parse_ruby_text_segments},
    };
}

}  // namespace commands::project::importers
