/*
 * Removes or replaces single files of a project once nothing that must stay still names them.
 * KeptEntries::of collects the identity (device and inode) of the files that records and binds
 * name, and keeper looks a file up there; ask_kept takes those answers from a KeptIndex when it
 * has them and otherwise from the whole project. A removal goes through check_stored_path, find,
 * the question of a keeper and then remove, each step resting on the one before. A copy goes
 * through replacement_at, which hands replace_with_copy an open folder and a name. What cannot be
 * read while asking ends in an error, not in a removal. discard_made and remove_lock_file ask for
 * no keeper.
 */
#include "removal/removal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "asset_paths/asset_paths.hpp"
#include "binds/binds.hpp"
#include "json/error.hpp"
#include "name_forms/name_forms.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/project_folders.hpp"
#include "project_files/read_text_file.hpp"
#include "removal/kept_index.hpp"
#include "types/bind.hpp"
#include "util/copy_file.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"
#include "util/uuid.hpp"

namespace removal {

namespace {

// Takes an unsigned char so that UTF-8 bytes pass: 0xC3 in a signed char is -61, which would count
// as below 0x20.
bool control_character(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The project-relative form of `file`, when it lies below the project folder.
std::optional<fs::path> below_project(const fs::path& project, const fs::path& file) {
    // Works on the spelling alone and resolves no link, so both paths must be written from the
    // same root. With project /p/a, the file /p/a/nodes/x.json gives nodes/x.json.
    const fs::path relative = file.lexically_normal().lexically_relative(project.lexically_normal());
    // The project folder itself gives ".", a neighbour such as /p/b/x gives "../b/x", and a
    // relative path set against an absolute one gives an empty result; none of them is below.
    // Whole components are compared, so a file called "..x" still counts as below.
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return std::nullopt;
    return relative;
}

// Gives a Result<void> whose error() the callers lift into their own result type.
Result<void> refuse_unreadable_bind(const std::string& why) {
    return err(
        fmt::format("Deletion stopped: a bind could not be read, so what it shows cannot be told apart ({})", why));
}

std::string refusal(const fs::path& relative, std::string_view why) {
    return fmt::format("Refusing to delete {}: {}", project_files::shown_file(relative), why);
}

}  // namespace

// Must run before the path reaches a system call: one holding a NUL would be checked whole but
// acted on only up to the NUL. The message quotes the path, so that the control character is not
// printed raw.
Result<void> check_stored_path(std::string_view stored, std::string_view what) {
    if (std::ranges::any_of(stored, [](char c) { return control_character(static_cast<unsigned char>(c)); }))
        return err(fmt::format("Refusing to delete {}: the path {} holds a control character", what,
                               json::debug_quoted(stored)));
    return {};
}

// Keyed by device and inode, so a hard link or another spelling of the path meets the same
// holders. A path that does not exist adds nothing and is no error.
void KeptEntries::hold(const fs::path& path, const std::string& holder) {
    // The entry named, a link taken as the link, and where its links lead: a system call reads
    // the path up to a NUL, as every reader of it does.
    struct stat status {};
    // For a link, this holds the link and the next line its target, so neither can go while the
    // holder stands. A dangling link is held by this line alone; for a plain file both lines hold
    // the same entry.
    if (::lstat(path.c_str(), &status) == 0) holders_[{status.st_dev, status.st_ino}].insert(holder);
    if (::stat(path.c_str(), &status) == 0) holders_[{status.st_dev, status.st_ino}].insert(holder);
}

// Reads the records first, then every bind that counts. `leaving` is the file about to be removed,
// empty when the question is about no single file; any other bind that cannot be read fails the
// whole answer, since it might show the file asked about.
Result<KeptEntries> KeptEntries::of(const fs::path& project, const asset_census::AssetCensus& census,
                                    const fs::path& leaving, Trashed trashed) {
    // A record never seen may name any file, but a bind file is nobody's payload: a record that
    // cannot be read does not stop its removal.
    const bool bind_file = !leaving.empty() && leaving.parent_path().lexically_normal() ==
                                                   (project / project_files::layout::BINDS).lexically_normal();
    if (auto complete = census.complete_for("Deletion"); !complete && !bind_file)
        return std::unexpected(complete.error());
    // From here the answer is built up as two maps: holders_ from a file's identity to the holders
    // naming it, and described_ from a holder to the words a refusal shows.
    KeptEntries kept;
    kept.unparsed_record_texts_ = census.unparsed_record_texts;
    // A payload stored under its name in another Unicode form is still the one the record shows.
    name_forms::OtherForms forms;
    // Holds the file a record names as its payload, under the record's key. A record with no path,
    // or whose source is neither in the project nor "absolute", names no file on disk and holds
    // nothing.
    auto hold_payload = [&](const types::AssetMetadata& record, const std::string& key) {
        if (record.path.empty()) return;
        fs::path named;
        if (asset_paths::payload_in_project(record.source)) {
            named = project / asset_paths::slashed(record.path);
        } else if (record.source == "absolute") {
            named = fs::path(record.path);
        } else {
            return;
        }
        // When no other form of the name is found, the path is held as the record spells it.
        kept.hold(forms.entry_for(named).value_or(named), key);
    };
    for (const auto& [key, record] : census.assets) {
        // With KeepNothing a trashed record holds neither its payload nor a description, so a file
        // that only trashed records name has no keeper.
        if (record.is_trashed == true && trashed == Trashed::KeepNothing) continue;
        // The text names the first file the record was read from; where the census lists none, the
        // name is made up from the key, so key a1 gives a1.json in the metadata folder.
        const auto files = census.record_files.find(key);
        const fs::path file = files != census.record_files.end() && !files->second.empty()
                                  ? files->second.front().lexically_relative(project)
                                  : fs::path(project_files::layout::ASSET_METADATA) / (key + ".json");
        kept.described_[key] = file.generic_string() + " names it";
        hold_payload(record, key);
    }

    const fs::path folder = project / project_files::layout::BINDS;
    std::error_code ec;
    // No binds folder means no binds, and the records alone decide. A link that leads nowhere is
    // not "not found" here, because symlink_status looks at the link itself; opening it then fails
    // below and refuses.
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) return kept;
    fs::directory_iterator entries(folder, ec);
    if (ec)
        return std::unexpected(
            refuse_unreadable_bind(project_files::file_failure("read", folder, project, util::os_error_text(ec)))
                .error());
    // On failure increment sets ec and becomes the end iterator, so the loop ends just as it does
    // after the last entry; the check of ec after the loop tells the two apart.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::path file = entries->path();
        // Follows links, so a link to a bind file is read as a bind and a link to a folder is
        // passed over. The bind being removed is skipped as well: what it shows must not count as
        // kept by it.
        const fs::file_status status = fs::status(file, ec);
        // A dangling link shows nothing; the trash is known by its file's name, whatever it says.
        if (file.extension() != ".json" || file.stem() == binds::TRASH_BIND_ID ||
            status.type() == fs::file_type::not_found || fs::is_directory(status) ||
            file.lexically_normal() == leaving.lexically_normal()) {
            // ec is shared with the listing, and the status of a dangling link may have set it;
            // that is no failure of the listing.
            ec.clear();
            continue;
        }
        auto text = project_files::read_text_file(file, project);
        if (!text) return std::unexpected(refuse_unreadable_bind(text.error()).error());
        auto bind = types::ProjectBind::from_json(*text);
        if (!bind)
            return std::unexpected(refuse_unreadable_bind(project_files::in_file(bind.error(), file, project)).error());
        // The leading slash sets binds apart from record keys, which share both maps: the bind
        // file a.json is held as "/a.json", the asset a as "a".
        const std::string holder = "/" + file.filename().string();
        kept.described_[holder] = fmt::format("bind {} ({}) shows it", json::debug_quoted(bind->name),
                                              (project_files::layout::BINDS / file.filename()).generic_string());
        // A bind holds the node file and the record files of each asset it shows. The payload is
        // not held here; that is the record's part.
        for (const auto& [node_id, node] : bind->nodes) {
            // A node without an asset id shows the asset of its own id: node n1 then holds n1.json
            // in the nodes folder.
            const std::string& asset_id = node.asset_id.value_or(node_id);
            // An id that is no plain name gives the readers no file.
            if (auto node_file = util::child_path(project / project_files::layout::NODES, asset_id, ".json"))
                kept.hold(*node_file, holder);
            if (auto files = census.record_files.find(asset_id); files != census.record_files.end())
                for (const auto& record_file : files->second) kept.hold(record_file, holder);
        }
    }
    // A failed step ends the listing: the binds after it were never read.
    if (ec)
        return std::unexpected(
            refuse_unreadable_bind(project_files::file_failure("read", folder, project, util::os_error_text(ec)))
                .error());
    return kept;
}

// Looks up by identity first and falls back to the name. `entry` must be the status of the file at
// `place`, since its device and inode are the lookup key. Returns the words for a refusal, or none
// when nothing keeps the file.
std::optional<std::string> KeptEntries::keeper(const fs::path& place, const struct stat& entry,
                                               std::optional<std::string_view> except) const {
    // With no `except` every holder counts, as an empty optional equals no string. A set emptied
    // by release falls through to the search by name.
    if (auto found = holders_.find({entry.st_dev, entry.st_ino}); found != holders_.end())
        for (const auto& holder : found->second)
            if (holder != except) {
                auto described = described_.find(holder);
                return described != described_.end() ? described->second : holder + " names it";
            }
    // A record that did not parse may still name the file.
    const std::string name = place.filename().string();
    // Searches for the bare file name anywhere in the raw text, so a.png is also found inside
    // data.png and the file is then kept. `except` has no effect here, as such a text belongs to
    // no known key.
    if (std::ranges::any_of(unparsed_record_texts_,
                            [&](const std::string& text) { return text.find(name) != std::string::npos; }))
        return "a record that does not parse names it";
    return std::nullopt;
}

// Takes one holder off every file, for instance both a link and its target. Emptied sets stay and
// count as no holder; the texts of unparsed records are untouched.
void KeptEntries::release(const std::string& key) {
    for (auto& [identity, holders] : holders_) holders.erase(key);
}

// present() comes first because the status is read through entry.own. A link counts, being removed
// as a link; folders, pipes, sockets and devices do not.
bool Found::removable_file() const { return present() && (S_ISREG(entry.own->st_mode) || S_ISLNK(entry.own->st_mode)); }

// Gives the entry itself with its status, which the checks and the removal then share. An entry
// that does not exist is for the caller to test with present().
Result<Found> find(const fs::path& project, const fs::path& relative) {
    // "resources" or "exports" a link since the project opened: its files are the project's.
    const fs::path top = relative.empty() ? fs::path() : *relative.begin();
    auto entry = [&]() -> Result<util::EntryBeneath> {
        // Only a file below a recognised link takes the other way: for resources/a/b.png the
        // linked folder is opened and a/b.png sought in it. When `relative` is the top name alone,
        // the entry meant is the link, so it is not opened.
        if (top.empty() || top == relative || !project_files::is_recognised_link(project, top))
            return util::find_beneath(project, relative);
        auto folder = project_files::open_project_folder(project, top, project_files::Missing::Refuse);
        if (!folder) return std::unexpected(folder.error());
        return util::find_beneath(std::move(*folder), project / top, relative.lexically_relative(top));
    }();
    if (!entry) return std::unexpected(entry.error());
    return Found{project, project / relative, std::move(*entry)};
}

// Asks nothing itself: the kind of file and its keepers must have been checked by the caller.
Result<void> remove(const Found& found) {
    auto removed = util::remove_entry(found.entry);
    if (!removed) return err(project_files::file_failure("remove", found.place, found.project, removed.error()));
    return {};
}

// Needs a present entry, as its status is read at the end. Passing the place as `leaving` keeps a
// bind from being its own keeper and lets a bind go although some record cannot be read.
Result<std::optional<std::string>> keeper_of(const Found& found) {
    auto census = asset_census::take_asset_census(found.project);
    if (!census) return std::unexpected(census.error());
    auto kept = KeptEntries::of(found.project, *census, found.place);
    if (!kept) return std::unexpected(kept.error());
    return kept->keeper(found.place, *found.entry.own);
}

Result<Asked> ask_kept(const fs::path& project, KeptIndex* index, KeptEntries::Trashed trashed,
                       std::string_view action) {
    // An index that cannot answer gives none, which is not an error: the whole project is read
    // instead.
    if (index)
        if (auto asked = index->ask(trashed)) return std::move(*asked);
    auto census = asset_census::take_asset_census(project);
    if (!census) return std::unexpected(census.error());
    // Checked here so that the message names the caller's action; the check inside KeptEntries::of
    // speaks of "Deletion".
    if (auto complete = census->complete_for(action); !complete) return std::unexpected(complete.error());
    auto kept = KeptEntries::of(project, *census, {}, trashed);
    if (!kept) return std::unexpected(kept.error());
    Asked asked{std::make_unique<KeptEntries>(std::move(*kept)), {}};
    for (auto& [key, record] : census->assets)
        if (record.is_trashed == true)
            asked.trashed.push_back({key, record.id, record.source, record.path, census->record_files[key]});
    // `asked.trashed` lists the trashed records whichever way `trashed` was set. A record without
    // a known file gets an empty list from the lookup by key.
    return asked;
}

// A file already gone is a success, so a removal may be repeated. Anything else that stops it, a
// keeper included, is an error.
Result<void> remove_project_file(const fs::path& project, const fs::path& relative, KeptIndex* kept) {
    if (auto plain = check_stored_path(relative.native(), project_files::shown_file(relative)); !plain) return plain;
    auto found = find(project, relative);
    if (!found) return err(project_files::file_failure("remove", project / relative, project, found.error()));
    if (!found->present()) return {};
    if (!found->removable_file()) return err(refusal(relative, "it is not a regular file"));
    // Two layers: the outer result fails when the question could not be answered, the inner
    // optional holds the keeper's description. Both must be passed before the removal.
    auto keeper = kept ? kept->keeper(*found) : keeper_of(*found);
    if (!keeper) return std::unexpected(keeper.error());
    if (*keeper) return err(refusal(relative, **keeper));
    return remove(*found);
}

// Has three outcomes: an error when the stored path must not be followed or the project cannot be
// read, none when there is nothing to delete, and otherwise the entry for the caller to remove. It
// deletes nothing itself.
Result<std::optional<Found>> payload_to_delete(const fs::path& project, const Keepers& kept, std::string_view key,
                                               std::string_view stored, PayloadFolders folders) {
    if (auto plain = check_stored_path(stored, fmt::format("the payload of asset {}", key)); !plain)
        return std::unexpected(plain.error());
    std::error_code ec;
    // Comes before the test of the folders, so a payload that no longer exists is nothing to
    // delete, even where its path would have been refused.
    if (fs::symlink_status(project / asset_paths::slashed(std::string(stored)), ec).type() == fs::file_type::not_found)
        return std::nullopt;
    // Both the test of the folders and the search below start from this resolved form of the
    // project path, so they agree on what lies inside.
    auto base = asset_paths::canonical(project, "project");
    if (!base) return std::unexpected(base.error());
    const bool with_nodes = folders == PayloadFolders::ResourcesAndNodes;
    const auto relative = with_nodes
                              ? asset_paths::payload_below(
                                    *base, stored, {project_files::layout::RESOURCES, project_files::layout::NODES})
                              : asset_paths::payload_below(*base, stored, {project_files::layout::RESOURCES});
    if (!relative)
        return err(fmt::format("Refusing to delete outside the project's {}: {}",
                               with_nodes ? "resources/ and nodes/ folders" : "resources/ folder", stored));
    // A trailing "/" names a folder.
    if (relative->filename().empty()) return std::nullopt;
    auto found = find(*base, *relative);
    if (!found) return err(fmt::format("Refusing to delete {}: {}", stored, found.error()));
    // Unlike in remove_project_file, a folder or a payload something else keeps is no error here:
    // the result is none and the file stays.
    if (!found->removable_file() || kept.keeps(found->place, *found->entry.own, key)) return std::nullopt;
    return std::move(*found);
}

namespace {

// The project's own files: whatever their content, no copy replaces them.
bool own_file_of_project(const fs::path& relative) {
    // Needs at least one component, which below_project ensures. The four folders cover whatever
    // lies in them at any depth.
    const std::string first = relative.begin()->string();
    if (first == project_files::layout::NODES || first == project_files::layout::BINDS ||
        first == project_files::layout::ASSET_METADATA || first == project_files::layout::CONFIG)
        return true;
    // The single files count only directly in the project folder: a file of the same name inside
    // resources/ has two components and is not one of them.
    if (std::distance(relative.begin(), relative.end()) != 1) return false;
    return first == project_files::layout::PROJECT_FILE || first == project_files::layout::UI_STATE_FILE ||
           first == project_files::layout::END_OF_BOOK_FILE || first == project_files::layout::LOCK_FILE;
}

std::string replacement_refusal(const fs::path& relative, std::string_view why) {
    return fmt::format("Refusing to replace {}: {}", project_files::shown_file(relative), why);
}

}  // namespace

// A target outside the project passes, as does any other file inside it; whether a record or bind
// keeps it is for replacement_at to ask.
Result<void> check_not_own_file(const fs::path& base, const fs::path& target) {
    if (auto relative = below_project(base, target); relative && own_file_of_project(*relative))
        return err(replacement_refusal(*relative, "it is one of the project's own files"));
    return {};
}

// Returns the folder already open together with the name in it, so that the copy is written to the
// folder checked here even if its path is renamed meanwhile. A target that does not exist yet is
// accepted.
Result<Replacement> replacement_at(const fs::path& base, const Keepers& kept, const fs::path& target) {
    if (auto own = check_not_own_file(base, target); !own) return std::unexpected(own.error());
    if (auto relative = below_project(base, target)) {
        auto found = find(base, *relative);
        if (!found) return err(replacement_refusal(*relative, found.error()));
        if (found->present()) {
            // Stricter than a removal: a link inside the project may be removed but not replaced.
            if (!S_ISREG(found->entry.own->st_mode))
                return err(replacement_refusal(*relative, "it is not a regular file"));
            if (auto keeper = kept.keeper(found->place, *found->entry.own))
                return err(replacement_refusal(*relative, *keeper));
        }
        return Replacement{std::move(found->entry.folder), std::move(found->entry.name), *relative};
    }
    util::FileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return err(project_files::file_failure("write", target, {}, util::last_os_error_text()));
    // Outside too, a file a record names is that record's payload: the entry itself is replaced.
    struct stat own {};
    // Does not follow a link, so the status is that of the entry the rename will replace. If it
    // cannot be read, as for a new file, there is nothing to ask a keeper about.
    if (::fstatat(folder.get(), target.filename().c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0)
        if (auto keeper = kept.keeper(target, own)) return err(replacement_refusal(target, *keeper));
    return Replacement{std::move(folder), target.filename().string(), target};
}

// Tells ahead whether a replacement would be refused and keeps nothing from it, so the write
// itself needs its own replacement_at.
Result<void> check_replaceable(const fs::path& base, const fs::path& target, KeptIndex* index) {
    if (auto own = check_not_own_file(base, target); !own) return own;
    std::error_code ec;
    // Comes before ask_kept, which may read the whole project: a new file needs no such answer. A
    // dangling link counts as existing.
    if (!fs::exists(fs::symlink_status(target, ec))) return {};
    auto asked = ask_kept(base, index);
    if (!asked) return std::unexpected(asked.error());
    if (auto replaceable = replacement_at(base, *asked->kept, target); !replaceable)
        return std::unexpected(replaceable.error());
    return {};
}

// Writes the whole copy beside the target and then renames it over the target in one step, so a
// reader finds the old file or the complete new one, and a failure leaves the old one in place.
Result<void> replace_with_copy(const Replacement& replacement, const fs::path& from, const fs::path& project) {
    // Must lie in the target's own folder, as a rename cannot cross file systems. For a.png the
    // name is .a.png.copy- followed by a fresh id.
    const std::string temporary = fmt::format(".{}.copy-{}", replacement.name, util::new_uuid_v7_text());
    auto failure = [&](std::string_view reason) {
        return err(fmt::format("Cannot copy {} to {}: {}", project_files::shown_file(from, project),
                               project_files::shown_file(replacement.shown), reason));
    };
    if (auto copied = util::copy_file_bytes_at(from, replacement.folder.get(), temporary); !copied) {
        // Only a temporary this call made is taken away; when making it failed, whatever bears
        // that name belongs to someone else.
        if (copied.error().made) ::unlinkat(replacement.folder.get(), temporary.c_str(), 0);
        return failure(copied.error().text);
    }
    if (::renameat(replacement.folder.get(), temporary.c_str(), replacement.folder.get(), replacement.name.c_str()) !=
        0) {
        // Kept before unlinkat, which may overwrite errno and so change the reason reported.
        const int saved = errno;
        ::unlinkat(replacement.folder.get(), temporary.c_str(), 0);
        return failure(util::os_error_text(saved));
    }
    return {};
}

// The kernel tests for `to` and renames in one step, so a file that appears in between is not
// overwritten: the call fails instead. Both names are taken relative to `folder`.
Result<void> rename_without_replacing(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) != 0)
        return err(util::last_os_error_text());
    return {};
}

// Undoes what was made, as far as it can: failures are passed over and nothing is reported.
void discard_made(const fs::path& project, const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
    auto discard = [&](const fs::path& path, int flags) {
        if (auto relative = below_project(project, path)) {
            auto found = util::find_beneath(project, *relative);
            if (!found || !found->own) return;
            // An entry that is no longer of the kind that was made is left alone: a folder now
            // standing where a file was made stays.
            const bool fits = flags == AT_REMOVEDIR ? S_ISDIR(found->own->st_mode) : !S_ISDIR(found->own->st_mode);
            if (fits) ::unlinkat(found->folder.get(), found->name.c_str(), flags);
            return;
        }
        // Outside the project: in its folder, never through a link at its end.
        util::FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid()) ::unlinkat(folder.get(), path.filename().c_str(), flags);
    };
    // Files go first because a folder can be removed only when empty. The folders go in the order
    // given, so inner ones must come before those around them.
    for (const auto& file : files) discard(file, 0);
    for (const auto& folder : folders) discard(folder, AT_REMOVEDIR);
}

void remove_lock_file(const fs::path& lock_file) {
    // Opening the parent and unlinking by name removes the entry itself, even if it is a link. A
    // file already gone or a folder that cannot be opened is passed over silently.
    util::FileDescriptor folder(::open(lock_file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::unlinkat(folder.get(), lock_file.filename().c_str(), 0);
}

}  // namespace removal
