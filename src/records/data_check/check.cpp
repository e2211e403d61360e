/*
 * Checks a project's JSON files and gathers the verdicts into one RepairReport. The verdict on a
 * file is built by single() as a report of its own, and add() sums such reports up. check_all
 * starts with check_metadata, which itself starts with check_project, and then takes the nodes
 * folder through check_nodes_recursive and check_below, which hand the files to check_node. A
 * broken file becomes an "ERROR" result and the run goes on; a failed Result ends it.
 */
#include "data_check/check.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <system_error>

#include "binds/binds.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "text/utf8.hpp"

namespace layout = project_files::layout;

namespace data_check {

namespace fs = std::filesystem;

namespace {

// Shared by all the cases where no type name can be read: the value or its wrapped content is no
// object, or "type" is missing or no string.
constexpr const char* NODE_SHAPE = "Node JSON missing 'type' inside content";

// The path as text for the report; bytes that are not UTF-8 become replacement characters.
std::string display(const fs::path& path) {
    const std::string raw = path.string();
    std::string out;
    // Moves on by seq.length for bytes that do not decode as well, so it relies on decode giving
    // at least 1 there; a zero would loop for ever.
    for (std::size_t i = 0; i < raw.size();) {
        const auto seq = text::utf8::decode(raw, i);
        if (seq.valid)
            out.append(raw, i, seq.length);
        else
            out += "\uFFFD";
        i += seq.length;
    }
    return out;
}

// Counts one file and, with a failure, one issue; fixed_files stays 0, as nothing here repairs.
RepairReport single(const fs::path& file, std::optional<std::string> failure) {
    RepairReport report;
    report.total_files = 1;
    report.issues_found = failure ? 1 : 0;
    report.results.push_back({display(file), failure ? "ERROR" : "OK", std::move(failure)});
    return report;
}

// The last component cut before its last dot; a name whose only dot leads, and "..", stay
// whole. None when the path has no plain last component or the stem is not UTF-8.
std::optional<std::string> file_stem(const fs::path& file) {
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string stem = name.stem().string();
    if (!text::utf8::valid(stem)) return std::nullopt;
    return stem;
}

// The node files and the editor documents that may stand in their place.
std::optional<std::string> node_rule(const json::Value& value) {
    if (!value.is_object()) return NODE_SHAPE;
    const json::Value* node = &value;
    // Both keys mark an editor document, whose content is then checked in its place. With one key
    // alone the value itself has to carry the type.
    if (value.contains(layout::NODE_FORMAT_VERSION_KEY) && value.contains(layout::NODE_CONTENT_KEY)) {
        node = &value[layout::NODE_CONTENT_KEY];
        if (!node->is_object()) return NODE_SHAPE;
    }
    const auto type = node->find("type");
    if (type == node->end() || !type->is_string()) return NODE_SHAPE;
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "root") {
        const auto data = node->find("data");
        // A root without "data" passes; one where "data" is there but is an object or null does
        // not. "content" of a doc below follows the same rule.
        if (data != node->end() && !data->is_array()) return "V-IR root missing 'data' array";
        return std::nullopt;
    }
    if (name == "doc") {
        const auto content = node->find("content");
        if (content != node->end() && !content->is_array()) return "Tiptap doc missing 'content' array";
        return std::nullopt;
    }
    return fmt::format("Unknown node root type: {}", name);
}

// The rule for the file's role, chosen by its stem; anything else is checked as a node.
std::optional<std::string> schema_rule(const fs::path& file, const json::Value& value) {
    // Without a stem none of the comparisons below holds, so such a path is checked as a node.
    const auto stem = file_stem(file);
    // The stem loses the last extension alone: "project.json.zarn" gives "project.json" and comes
    // here, while a file named "project.json" gives "project" and is checked as a node.
    if (stem == "project.json") {
        if (!value.is_object()) return std::string(layout::PROJECT_FILE) + " is not a JSON object";
        return std::nullopt;
    }
    if (stem == "titles") {
        // For a value that is no object the iterator is a mere filler; the test below asks
        // is_object first and so does not touch it.
        const auto assets = value.is_object() ? value.find("assets") : value.end();
        if (!value.is_object() || assets == value.end() || !assets->is_object())
            return "titles.json missing 'assets' object";
        return std::nullopt;
    }
    if (stem == "sticky") {
        // An object passes as soon as it has "items", whatever that holds.
        if (value.is_array() || (value.is_object() && value.contains("items"))) return std::nullopt;
        return "sticky.json invalid format";
    }
    return node_rule(value);
}

// Case counts, so "a.JSON" does not match. Nor does a file named just ".json", since a lone
// leading dot starts no extension.
bool has_json_extension(const fs::path& path) { return path.filename().extension() == ".json"; }

void add(RepairReport& into, RepairReport from) {
    into.total_files += from.total_files;
    into.issues_found += from.issues_found;
    into.fixed_files += from.fixed_files;
    for (auto& result : from.results) into.results.push_back(std::move(result));
}

void check_below(const fs::path& folder, RepairReport& report) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        // A folder named like "x.json" gets a result here and is still entered below.
        if (has_json_extension(path)) add(report, check_node(path));
        std::error_code type_ec;
        // Links to folders are not entered, so a link back to a parent cannot make the recursion
        // endless.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) check_below(path, report);
    }
}

}  // namespace

// Reading, parsing and the schema rule run in this order and the first to fail gives the one
// result, so a file counts as at most one issue.
RepairReport check_node(const fs::path& file) {
    auto text = project_files::read_text_file(file);
    if (!text) return single(file, fmt::format("Could not read file: {}", text.error()));
    auto value = json::from_text<json::Value>(*text);
    if (!value) return single(file, fmt::format("Invalid JSON: {}", value.error()));
    if (auto broken = schema_rule(file, *value)) return single(file, fmt::format("Invalid schema: {}", *broken));
    return single(file, std::nullopt);
}

Result<RepairReport> check_project(const fs::path& project_dir) {
    const fs::path file = project_dir / layout::PROJECT_FILE;
    // Anything at its place counts as present; reading it then reports what is wrong.
    std::error_code ec;
    if (!fs::exists(fs::status(file, ec))) return err(std::string(layout::PROJECT_FILE) + " not found");
    auto text = project_files::read_text_file(file, project_dir);
    if (!text) return single(file, text.error());
    // Parsing is the whole test here; the rule that the project file holds an object belongs to
    // check_node.
    if (!json::from_text<json::Value>(*text)) return single(file, std::string("Invalid JSON"));
    return single(file, std::nullopt);
}

Result<RepairReport> check_metadata(const fs::path& project_dir) {
    auto report = check_project(project_dir);
    // Stops on a failed Result alone. A project file with an "ERROR" result still lets the binds
    // be checked.
    if (!report) return report;
    // A bind file the bind listing would leave out is named; one that reads adds nothing.
    auto binds = binds::read_bind_files(project_dir);
    if (!binds) return err(binds.error());
    for (auto& fault : binds->faults) add(*report, single(fault.file, std::move(fault.text)));
    return report;
}

}  // namespace data_check

namespace data_check {

RepairReport check_nodes_recursive(const fs::path& folder) {
    RepairReport report;
    if (has_json_extension(folder)) add(report, check_node(folder));
    std::error_code ec;
    // fs::status follows links, so a starting folder that is itself a link is entered, unlike the
    // links below it.
    if (fs::is_directory(fs::status(folder, ec))) check_below(folder, report);
    return report;
}

Result<RepairReport> check_all(const fs::path& project_dir) {
    auto report = check_metadata(project_dir);
    if (!report) return report;
    const fs::path nodes = project_dir / layout::NODES;
    std::error_code ec;
    // A project without the folder adds nothing. With a sound project file, no bind faults and
    // three node files of which one is broken, the report ends with total_files 4 and issues_found
    // 1.
    if (fs::exists(fs::status(nodes, ec))) add(*report, check_nodes_recursive(nodes));
    return report;
}

}  // namespace data_check
