#include "cli/convert.hpp"

#include <filesystem>
#include <memory>

#include "cli/file_extension_check.hpp"
#include "cli/project_folder_lock.hpp"
#include "cli/reimport_check.hpp"
#include "export/aozora.hpp"
#include "export/rtf.hpp"
#include "export/ruby_style.hpp"
#include "importer/formats/aozora/document.hpp"
#include "importer/formats/plain/plain.hpp"
#include "importer/import_file.hpp"
#include "json/read.hpp"
#include "model/vrt_document.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "removal/removal.hpp"
#include "text/encoding/encoding.hpp"
#include "text/utf8.hpp"
#include "util/atomic_write.hpp"
#include "util/os_error.hpp"

namespace layout = project_files::layout;

namespace cli::convert {
namespace {

namespace fs = std::filesystem;
using model::vrt_document::VrtIrDocument;
using model::vrt_ir::VrtIrElement;
using model::vrt_ir::VrtIrNode;

// A node file held by a project sits in its "nodes" folder; a file beside "project.json.zarn"
// belongs to that project too. Anything else has no project whose lock could matter, and a
// ".lock" made there would only be litter.
std::optional<fs::path> project_folder_of(const std::string& input) {
    std::error_code ec;
    const fs::path parent = fs::absolute(fs::path(input), ec).parent_path();
    if (ec) return std::nullopt;
    if (project_folder_lock::is_project_folder(parent)) return parent;
    if (parent.filename() == layout::NODES && project_folder_lock::is_project_folder(parent.parent_path())) {
        return parent.parent_path();
    }
    return std::nullopt;
}

Result<VrtIrDocument> read_node_file(const std::string& bytes) {
    auto value = json::from_text<json::Value>(text::encoding::decode_utf8(bytes));
    if (!value) return err("Error parsing Ostrel Vivividi JSON: " + value.error());
    if (!value->is_object() || !value->contains(layout::NODE_CONTENT_KEY)) {
        return err("Invalid Ostrel Vivividi format: missing content");
    }
    auto node = VrtIrNode::from_json_value((*value)[layout::NODE_CONTENT_KEY]);
    if (!node) return err("Error deserializing VrtIrNode: " + node.error());
    VrtIrDocument document;
    document.root = VrtIrElement::create(std::move(*node));
    return document;
}

Result<VrtIrDocument> read_document(const std::string& bytes, const std::string& from) {
    if (from == "moxil") return read_node_file(bytes);
    const std::string text = importer::decode_import_bytes(bytes).text;
    if (from != "aozora") return importer::formats::plain::PlainFormat::parse(text);
    auto document = importer::formats::aozora::parser::parse_to_document(text);
    if (!document) return err("Error parsing Aozora: " + document.error());
    return document;
}

std::unique_ptr<export_::Exporter> exporter_for(const std::string& to, export_::RubyStyle style) {
    if (to == "aozora") return std::make_unique<export_::AozoraExporter>(style);
    if (to == "rtf") return std::make_unique<export_::RtfExporter>(style);
    return nullptr;
}

// Where the output lands, its folder's links resolved; none when that cannot be told.
std::optional<fs::path> output_place(const std::string& output) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(output), ec);
    if (ec) return std::nullopt;
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
    if (ec) return std::nullopt;
    return parent / absolute.filename();
}

// The project folder the output lies in, at any depth, whatever the input was.
std::optional<fs::path> project_of_output(const fs::path& target) {
    for (fs::path folder = target.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (project_folder_lock::is_project_folder(folder)) return folder;
        if (folder == folder.root_path()) break;
    }
    return std::nullopt;
}

// An output inside a project must not replace what that project keeps (a bind, a node file, a
// record, its metadata, a record's payload): refused, naming the file.
Result<void> check_output_in_project(const fs::path& project, const fs::path& target) {
    std::error_code ec;
    const fs::path base = fs::canonical(project, ec);
    if (ec) return err(project_files::file_failure("read", project, {}, util::os_error_text(ec)));
    return removal::check_replaceable(base, target);
}

// The exported text must import again, as the manuscript it was exported from.
std::string round_trip_verdict(const VrtIrDocument& exported_from, const std::string& exported) {
    auto reparsed = importer::formats::aozora::parser::parse_to_document(exported);
    if (!reparsed) return "Verification re-import failed: " + reparsed.error();
    if (auto difference = first_reimport_difference(exported_from, *reparsed)) {
        return "Verification re-import failed: " + *difference;
    }
    return "Re-import successful. Exported Length: " + std::to_string(text::utf8::scalar_count(exported)) + " chars";
}

}  // namespace

json::Value ConvertResult::to_value() const {
    json::Value out = json::Value::object();
    out["input"] = input;
    out["output"] = output;
    out["from"] = from;
    out["to"] = to;
    out["check_result"] = check_result ? json::Value(*check_result) : json::Value(nullptr);
    return out;
}

void ConvertResult::render_text(std::ostream& out) const {
    out << "Conversion successful.\n";
    if (check_result) out << "Verification Result: " << *check_result << '\n';
}

RunOutcome<ConvertResult> run(const std::string& input, const std::string& output, const std::string& from,
                              const std::string& to, bool check, const std::optional<std::string>& ruby_style) {
    warn_on_unexpected_extension(input, from, "Input Warning");
    warn_on_unexpected_extension(output, to, "Output Warning");
    if (from == "moxil") {
        if (auto project = project_folder_of(input)) {
            // Only refuses while the project is open elsewhere; given up at once.
            if (auto lock = project_folder_lock::acquire(*project); !lock) return err(lock.error());
        }
    }
    auto bytes = project_files::read_file_bytes(input);
    if (!bytes) return err("Error reading input file: " + bytes.error());
    auto document = read_document(*bytes, from);
    if (!document) return err(document.error());

    const auto exporter = exporter_for(to, export_::RubyStyle::from_option(ruby_style));
    if (!exporter) return err("Unsupported target format: " + to);
    auto exported = exporter->export_node(document->flatten().node);
    if (!exported) return err("Export error: " + exported.error());
    // Held until the output is written: no window opens the project in between.
    std::optional<lock::ProjectLock> output_lock;
    if (auto target = output_place(output))
        if (auto project = project_of_output(*target)) {
            auto lock = project_folder_lock::acquire(*project);
            if (!lock) return err(lock.error());
            output_lock = std::move(*lock);
            if (auto allowed = check_output_in_project(*project, *target); !allowed)
                return err("Error writing output file: " + allowed.error());
        }
    // Whole or not at all: a failed write leaves the file that was there.
    if (auto written = util::write_file_atomic(output, *exported); !written) {
        return err("Error writing output file: " + project_files::file_failure("write", output, {}, written.error()));
    }
    std::optional<std::string> check_result;
    if (check && from == "aozora" && to == "aozora") check_result = round_trip_verdict(*document, *exported);
    return succeeded(std::optional<std::string>("Conversion successful."),
                     ConvertResult{input, output, from, to, std::move(check_result)});
}

}  // namespace cli::convert
