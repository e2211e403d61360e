#include "import_journal/import_journal.hpp"

#include <sys/stat.h>

#include <string_view>

#include <fmt/format.h>

#include "asset_census/asset_census.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "util/path_component.hpp"

namespace import_journal {
namespace {

namespace fs = std::filesystem;
namespace layout = project_files::layout;

constexpr std::string_view PREFIX = layout::IMPORT_NOTE_PREFIX;
constexpr std::string_view SUFFIX = ".json";

fs::path note_path(const fs::path& project, const std::string& bind_id) {
    return project / (std::string(PREFIX) + bind_id + std::string(SUFFIX));
}

std::optional<PendingImport> read_note(const fs::path& file) {
    auto text = project_files::read_text_file(file);
    if (!text) return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_object()) return std::nullopt;
    try {
        PendingImport pending;
        pending.bind_id = (*value)["bind_id"].get<std::string>();
        for (const auto& id : (*value)["asset_ids"]) pending.asset_ids.push_back(id.get<std::string>());
        if (const auto& colophon = (*value)["colophon"]; colophon.is_string()) pending.colophon = colophon;
        return pending;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Result<void> write_colophon(const fs::path& project, const std::string& colophon) {
    json::Value file = json::Value::object();
    file["content"] = colophon;
    return project_files::write_project_file(project / layout::END_OF_BOOK_FILE, json::to_pretty(file), project);
}

// The files of an import that never wrote its bind: each record, then the node file it named,
// each only where nothing the project keeps names it; each one removed goes into `removed`.
Result<void> remove_unbound(const fs::path& project, const PendingImport& pending, std::vector<std::string>& removed) {
    auto census = asset_census::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    auto kept = removal::KeptEntries::of(project, *census);
    if (!kept) return std::unexpected(kept.error());
    auto remove_unkept = [&](const fs::path& relative) -> Result<void> {
        auto found = removal::find(project, relative);
        if (!found) return std::unexpected(found.error());
        if (!found->removable_file() || kept->keeps(found->place, *found->entry.own)) return {};
        auto gone = removal::remove(*found);
        if (gone) removed.push_back(relative.generic_string());
        return gone;
    };
    for (const auto& asset_id : pending.asset_ids) {
        // An id that is no plain name names no file an import wrote.
        if (!util::child_path(project / layout::NODES, asset_id, ".json")) continue;
        if (auto removed = remove_unkept(fs::path(layout::ASSET_METADATA) / (asset_id + ".json")); !removed)
            return removed;
        kept->release(asset_id);
        if (auto removed = remove_unkept(fs::path(layout::NODES) / (asset_id + ".json")); !removed) return removed;
    }
    return {};
}

}  // namespace

Result<void> note(const fs::path& project, const PendingImport& pending) {
    json::Value value = json::Value::object();
    value["bind_id"] = pending.bind_id;
    value["asset_ids"] = pending.asset_ids;
    value["colophon"] = pending.colophon ? json::Value(*pending.colophon) : json::Value(nullptr);
    return project_files::write_project_file(note_path(project, pending.bind_id), json::to_pretty(value), project);
}

void finish(const fs::path& project, const PendingImport& pending) {
    if (pending.colophon && !write_colophon(project, *pending.colophon)) return;
    drop(project, pending.bind_id);
}

void drop(const fs::path& project, const std::string& bind_id) {
    removal::discard_made(project, {note_path(project, bind_id)});
}

std::vector<std::string> settle_left_behind(const fs::path& project) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(project, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX) ||
            it->symlink_status(ec).type() != fs::file_type::regular)
            continue;
        auto pending = read_note(it->path());
        // A note that does not read, or names another bind than its own, is no import's.
        if (!pending || note_path(project, pending->bind_id) != it->path()) continue;
        const auto bind = util::child_path(project / layout::BINDS, pending->bind_id, ".json");
        if (!bind) continue;
        struct stat status {};
        if (::lstat(bind->c_str(), &status) == 0) {
            finish(project, *pending);
        } else if (remove_unbound(project, *pending, removed)) {
            removal::discard_made(project, {it->path()});
        }
    }
    return removed;
}

std::string removed_sentence(const std::vector<std::string>& removed) {
    std::string sentence = fmt::format("removed {} files of an import that was cut off: ", removed.size());
    for (std::size_t i = 0; i < removed.size(); ++i) sentence += (i ? ", " : "") + removed[i];
    return sentence;
}

}  // namespace import_journal
