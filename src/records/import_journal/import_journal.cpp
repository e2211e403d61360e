/*
 * Keeps a note in the project folder about an import, so that one cut off halfway can be completed
 * or cleared away later. note() writes it and finish() writes the colophon and then drops it.
 * settle_left_behind() reads the notes still there: where the bind file exists it calls finish(),
 * otherwise remove_unbound() deletes the files the import made, told from others by their
 * FileIdentity. In both cases the note goes last, so a settling that is interrupted can start
 * again from it.
 */
#include "import_journal/import_journal.hpp"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

// The bind id is part of the name, so a bind has one note. settle_left_behind() builds the name
// again to test a note against its content.
fs::path note_path(const fs::path& project, const std::string& bind_id) {
    return project / (std::string(PREFIX) + bind_id + std::string(SUFFIX));
}

// "device:inode:size:seconds.nanoseconds" of the modification time.
std::string identity_text(const FileIdentity& identity) {
    // Nanoseconds are padded to nine digits: 12 s and 5 ns give "12.000000005". identity_from
    // reads both sides of the dot as whole numbers, so the leading zeros do no harm.
    return fmt::format("{}:{}:{}:{}.{:09}", identity.device, identity.inode, identity.size, identity.modified.tv_sec,
                       identity.modified.tv_nsec);
}

// Reads back what identity_text wrote, taking the fields off the front in the same order. A
// missing field, a number out of range or text left over gives none.
std::optional<FileIdentity> identity_from(std::string_view text) {
    FileIdentity identity;
    // Reads one number and the separator after it, then cuts both off `text`: "7:42:" gives 7 and
    // leaves "42:" for the next call.
    auto field = [&](auto& value, char end) {
        const auto [at, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The test for the end has to come before `*at`, as a number that runs to the end of the
        // text leaves nothing to look at.
        if (failed != std::errc() || at == text.data() + text.size() || *at != end) return false;
        text.remove_prefix(static_cast<std::size_t>(at - text.data()) + 1);
        return true;
    };
    long long seconds = 0;
    if (!field(identity.device, ':') || !field(identity.inode, ':') || !field(identity.size, ':') ||
        !field(seconds, '.'))
        return std::nullopt;
    long nanoseconds = 0;
    const auto [at, failed] = std::from_chars(text.data(), text.data() + text.size(), nanoseconds);
    if (failed != std::errc() || at != text.data() + text.size()) return std::nullopt;
    identity.modified = {static_cast<time_t>(seconds), nanoseconds};
    return identity;
}

std::optional<PendingImport> read_note(const fs::path& file) {
    auto text = project_files::read_text_file(file);
    if (!text) return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_object()) return std::nullopt;
    // A field of the wrong type throws, and the catch turns that into no note at all rather than
    // one read in part.
    try {
        PendingImport pending;
        pending.bind_id = (*value)["bind_id"].get<std::string>();
        for (const auto& id : (*value)["asset_ids"]) pending.asset_ids.push_back(id.get<std::string>());
        if (const auto& colophon = (*value)["colophon"]; colophon.is_string()) pending.colophon = colophon;
        // An object, even an empty one, sets `made`. Without one it stays unset, and
        // remove_unbound then lists the files as unnoted instead of not made.
        if (const auto& made = (*value)["made"]; made.is_object()) {
            pending.made.emplace();
            // An identity that does not read matches no file.
            for (const auto& [file, text] : made.items())
                if (auto identity = identity_from(text.get<std::string>())) pending.made->emplace(file, *identity);
        }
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
// each only where nothing the project keeps names it and where it is still the file the import
// made; what it removes and what it leaves alone go into `settled`.
Result<void> remove_unbound(const fs::path& project, const PendingImport& pending, Settled& settled) {
    // Taken once, before anything is removed; the release() in the loop below accounts for the
    // records that go after that.
    auto census = asset_census::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    auto kept = removal::KeptEntries::of(project, *census);
    if (!kept) return std::unexpected(kept.error());
    // Whether no file stands there any more.
    auto remove_unkept = [&](const fs::path& relative) -> Result<bool> {
        auto found = removal::find(project, relative);
        if (!found) return std::unexpected(found.error());
        // A missing file counts as gone, so a run cut short after removing a record still gets to
        // its node file the next time.
        if (!found->present()) return true;
        if (!found->removable_file()) return false;
        const std::string shown = relative.generic_string();
        if (!pending.made) {
            settled.unnoted.push_back(shown);
            return false;
        }
        // Compares the file standing there now with the noted one. If it was replaced or rewritten
        // since, its inode, size or time differs and it stays.
        if (auto made = pending.made->find(shown);
            made == pending.made->end() || !(made->second == FileIdentity::of(*found->entry.own))) {
            settled.not_made.push_back(shown);
            return false;
        }
        // A file the project still keeps stays too, and is entered in none of the lists of
        // `settled`.
        if (kept->keeps(found->place, *found->entry.own)) return false;
        // An error ends the work on this import. The names entered so far stay in `settled`, and
        // the caller leaves the note in place.
        if (auto gone = removal::remove(*found); !gone) return std::unexpected(gone.error());
        settled.removed.push_back(shown);
        return true;
    };
    for (const auto& asset_id : pending.asset_ids) {
        // An id that is no plain name names no file an import wrote.
        if (!util::child_path(project / layout::NODES, asset_id, ".json")) continue;
        auto record = remove_unkept(fs::path(layout::ASSET_METADATA) / (asset_id + ".json"));
        if (!record) return std::unexpected(record.error());
        // A record that stays still keeps its node file.
        if (*record) kept->release(asset_id);
        if (auto node = remove_unkept(fs::path(layout::NODES) / (asset_id + ".json")); !node)
            return std::unexpected(node.error());
    }
    return {};
}

}  // namespace

// The values are given by position, so their order has to follow that of the fields.
FileIdentity FileIdentity::of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// All parts have to agree. `timespec` brings no comparison of its own, hence the seconds and
// nanoseconds one by one.
bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

Result<void> note(const fs::path& project, const PendingImport& pending) {
    json::Value value = json::Value::object();
    value["bind_id"] = pending.bind_id;
    value["asset_ids"] = pending.asset_ids;
    // read_note takes a string alone as a colophon, so null reads back as none.
    value["colophon"] = pending.colophon ? json::Value(*pending.colophon) : json::Value(nullptr);
    json::Value made = json::Value::object();
    if (pending.made)
        for (const auto& [file, identity] : *pending.made) made[file] = identity_text(identity);
    value["made"] = std::move(made);
    return project_files::write_project_file(note_path(project, pending.bind_id), json::to_pretty(value), project);
}

void finish(const fs::path& project, const PendingImport& pending) {
    // A colophon that cannot be written keeps the note, so the next settling tries again.
    if (pending.colophon && !write_colophon(project, *pending.colophon)) return;
    drop(project, pending.bind_id);
}

// Reports nothing to the caller; a note that is still there afterwards is taken up by the next
// settle_left_behind().
void drop(const fs::path& project, const std::string& bind_id) {
    removal::discard_made(project, {note_path(project, bind_id)});
}

// Does not test whether an import is still running: a note without its bind file is taken as cut
// off and its files are removed. Callers therefore have to run it while no import is at work in
// the project.
Settled settle_left_behind(const fs::path& project) {
    Settled settled;
    std::error_code ec;
    for (fs::directory_iterator it(project, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The type is asked without following links, so a link with a note's name is passed over.
        if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX) ||
            it->symlink_status(ec).type() != fs::file_type::regular)
            continue;
        auto pending = read_note(it->path());
        // A note that does not read, or names another bind than its own, is no import's.
        if (!pending || note_path(project, pending->bind_id) != it->path()) continue;
        const auto bind = util::child_path(project / layout::BINDS, pending->bind_id, ".json");
        // An id that child_path refuses leads to no bind file, so the note is left as it is.
        if (!bind) continue;
        struct stat status {};
        // The bind file decides. Any entry at its name, even a dangling link, means the import got
        // as far as its bind, so its files stay and what is left to do is finish().
        if (::lstat(bind->c_str(), &status) == 0) {
            finish(project, *pending);
        } else if (remove_unbound(project, *pending, settled)) {
            // Reached when the removal ran without an error. Files left alone on purpose do not
            // hold the note back; they are named in `settled`.
            removal::discard_made(project, {it->path()});
        }
    }
    return settled;
}

// Covers all the notes settled in one run. Two removed files give "removed 2 files of an import
// that was cut off: a.json, b.json"; with three empty lists the sentence still says "removed 0
// files".
std::string removed_sentence(const Settled& settled) {
    std::string sentence = fmt::format("removed {} files of an import that was cut off", settled.removed.size());
    if (!settled.removed.empty()) sentence += ": " + fmt::format("{}", fmt::join(settled.removed, ", "));
    if (!settled.not_made.empty())
        sentence += fmt::format("; left alone {} files its note names, as they are not the files it made: {}",
                                settled.not_made.size(), fmt::join(settled.not_made, ", "));
    if (!settled.unnoted.empty())
        sentence += fmt::format(
            "; left alone {} files its note names, as the note does not say which files it "
            "made: {}",
            settled.unnoted.size(), fmt::join(settled.unnoted, ", "));
    return sentence;
}

}  // namespace import_journal
