#include "cli/import.hpp"

#include "cli/project_folder_lock.hpp"
#include "importer/import_file.hpp"
#include "model/format.hpp"
#include "stale_temporaries/stale_temporaries.hpp"
#include "text/utf8.hpp"

namespace cli::import {
namespace {

// Left-aligned in a field of `width` Unicode scalar values; a longer text is kept whole.
std::string padded(std::string_view text, std::size_t width) {
    const std::size_t scalars = text::utf8::scalar_count(text);
    std::string out(text);
    if (scalars < width) out.append(width - scalars, ' ');
    return out;
}

std::string row(std::string_view feature, std::string_view supported, std::string_view count) {
    return padded(feature, 15) + " | " + padded(supported, 10) + " | " + padded(count, 10) + "\n";
}

std::vector<FeatureStat> feature_report() {
    const auto supported = model::format::MoxilEditorFormat().supported_features();
    std::vector<FeatureStat> report;
    for (const auto& info : model::format::feature_infos_for(supported))
        report.push_back({std::string(model::feature_name(info.feature)), info.label, info.supported});
    return report;
}

}  // namespace

json::Value ImportResult::to_value() const {
    json::Value list = json::Value::array();
    for (const auto& stat : features) {
        json::Value item = json::Value::object();
        item["key"] = stat.key;
        item["label"] = stat.label;
        item["supported"] = stat.supported;
        // The import counts no features: every count is 0, shown as "N/A".
        item["count"] = 0;
        list.push_back(std::move(item));
    }
    json::Value out = json::Value::object();
    out["node_id"] = node_id;
    out["format"] = format;
    out["features"] = std::move(list);
    return out;
}

void ImportResult::render_text(std::ostream& out) const {
    out << "  Format Used: " << format << "\n\n📊 Feature Support Report:\n";
    out << row("Feature", "Supported", "Count");
    out << std::string(16, '-') << '+' << std::string(12, '-') << '+' << std::string(11, '-') << '\n';
    for (const auto& stat : features) out << row(stat.label, stat.supported ? "✅ YES" : "❌ NO", "N/A");
}

RunOutcome<ImportResult> run(const std::string& file, const std::string& project, bool check,
                             const std::optional<std::string>& format) {
    // Held until this function returns, on every path out of it. Only ever into a project: the
    // import makes its folders in the one it is given.
    auto lock = project_folder_lock::acquire_project(project);
    if (!lock) return err(lock.error());
    // What a killed write left behind goes as when the application opens the project.
    if (!check) stale_temporaries::remove_stale_write_temporaries(project);
    auto imported = importer::import_file(project, file, check, format);
    if (!imported) return err("Error importing file: " + imported.error());
    std::string message =
        check ? "Check Complete! (No files saved)" : "Success! Imported node ID: " + imported->node_id;
    return succeeded(std::optional<std::string>(std::move(message)),
                     ImportResult{imported->node_id, imported->format, feature_report()});
}

}  // namespace cli::import
