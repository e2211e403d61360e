#include "sitter/local_binder_sitter.hpp"

#include <fmt/format.h>

#include <system_error>

#include "json/compare_text.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "sitter/no_project.hpp"
#include "sitter/storage_io.hpp"
#include "util/os_error.hpp"

namespace layout = project_files::layout;

namespace sitter {

namespace fs = std::filesystem;
namespace io = storage_io;

namespace {

Result<json::Value> read_node_content(const fs::path& file, const fs::path& project) {
    auto value = io::read_json(file, project);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object() || !value->contains(layout::NODE_CONTENT_KEY))
        return err(project_files::in_file("Invalid node file format: missing content", file, project));
    return (*value)[layout::NODE_CONTENT_KEY];
}

// The pretty form of {"id", "format_version": 1, "content"}, written around the content rather
// than from a copy of it in an envelope object.
std::string node_file_text(std::string_view id, const json::Value& content) {
    std::string text = fmt::format("{{\n  \"{}\": ", layout::NODE_ID_KEY);
    json::append_string(text, id);
    text += fmt::format(",\n  \"{}\": {},\n  \"{}\": ", layout::NODE_FORMAT_VERSION_KEY, layout::NODE_FORMAT_VERSION,
                        layout::NODE_CONTENT_KEY);
    json::append_pretty(text, content, 1);
    text += "\n}";
    return text;
}

}  // namespace

Result<json::Value> LocalBinderSitter::load_node(std::string_view id) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::NODES, id, "node id");
    if (!file) return std::unexpected(file.error());
    if (!io::exists(*file)) return err(fmt::format("Node file {} not found", io::quoted(*file)));
    return read_node_content(*file, *reader.path());
}

Result<bool> LocalBinderSitter::save_node(std::string_view id, const json::Value& content) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    const fs::path folder = *reader.path() / layout::NODES;
    auto file = io::record_path(folder, id, "node id");
    if (!file) return std::unexpected(file.error());
    if (auto made = io::ensure_folder(folder, *reader.path()); !made) return std::unexpected(made.error());

    // The file we would write is needed anyway; a file we wrote for an equal content holds the
    // same bytes. Otherwise the stored text is compared as it is read, building nothing and
    // stopping at the first difference. An unreadable or malformed file is replaced.
    const std::string text = node_file_text(id, content);
    if (io::exists(*file)) {
        if (auto stored = project_files::read_file_bytes(*file);
            stored && (*stored == text || json::member_equals(*stored, layout::NODE_CONTENT_KEY, content)))
            return false;
    }
    if (auto written = project_files::write_project_file(*file, text, *reader.path()); !written)
        return std::unexpected(written.error());
    return true;
}

Result<void> LocalBinderSitter::delete_node(std::string_view id) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::NODES, id, "node id");
    if (!file) return std::unexpected(file.error());
    return io::remove_if_present(*file, *reader.path(), slot_->kept());
}

Result<std::string> LocalBinderSitter::load_bind(std::string_view id) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::BINDS, id, "bind id");
    if (!file) return std::unexpected(file.error());
    if (!io::exists(*file)) return err(fmt::format("Bind file {} not found", io::quoted(*file)));
    return project_files::read_text_file(*file, *reader.path());
}

Result<void> LocalBinderSitter::save_bind(std::string_view id, std::string_view json_text) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    const fs::path folder = *reader.path() / layout::BINDS;
    auto file = io::record_path(folder, id, "bind id");
    if (!file) return std::unexpected(file.error());
    if (auto made = io::ensure_folder(folder, *reader.path()); !made) return std::unexpected(made.error());
    return project_files::write_project_file(*file, json_text, *reader.path());
}

Result<std::vector<std::string>> LocalBinderSitter::list_binds() {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    const fs::path folder = *reader.path() / layout::BINDS;
    std::vector<std::string> ids;
    if (!io::exists(folder)) return ids;

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return err(util::os_error_text(ec));
    // A folder is no bind file; whatever else stands under a bind file's name is listed: one that
    // cannot be read (a FIFO, a link to a device) still names a bind, which its load then reports.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_unknown;
        if (fs::is_directory(it->path(), kind_unknown)) continue;
        if (auto stem = io::json_stem(it->path().filename())) ids.push_back(std::move(*stem));
    }
    if (ec) return err(util::os_error_text(ec));
    return ids;
}

Result<void> LocalBinderSitter::delete_bind(std::string_view id) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::BINDS, id, "bind id");
    if (!file) return std::unexpected(file.error());
    return io::remove_if_present(*file, *reader.path(), slot_->kept());
}

}  // namespace sitter
