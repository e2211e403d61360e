// The one gate for every removal the backend makes inside a project: payloads, record files,
// node files, binds, the cleanup of unused resources, the sweep of write temporaries and the
// rollbacks of failed calls. An entry is reached one folder at a time below the project's root
// without following a link (a link at the end goes as the link), and a data-driven removal first
// compares the entry it reached (device and inode, never its name) with what the project keeps.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_census/asset_census.hpp"
#include "util/beneath.hpp"
#include "util/result.hpp"

namespace removal {

namespace fs = std::filesystem;

// Refuses a stored path holding NUL or another control character: a check would read the whole
// text while the system call stops at the NUL.
Result<void> check_stored_path(std::string_view stored, std::string_view what);

// What the project keeps, as a removal or replacement asks it: read from the whole project
// (KeptEntries), or answered by the open project's index.
class Keepers {
public:
    virtual ~Keepers() = default;
    // What keeps `entry`, found at `place`, the record under `except` left out, as a refusal says
    // it: "AssetMetadata/<id>.json names it", "bind \"<name>\" (binds/<id>.json) shows it", or
    // "a record that does not parse names it"; none when nothing does.
    virtual std::optional<std::string> keeper(const fs::path& place, const struct stat& entry,
                                              std::optional<std::string_view> except = std::nullopt) const = 0;
    bool keeps(const fs::path& place, const struct stat& entry,
               std::optional<std::string_view> except = std::nullopt) const {
        return keeper(place, entry, except).has_value();
    }
    // The record under `key` is going: it keeps nothing any more.
    virtual void release(const std::string& key) = 0;
};

// What the project keeps, entry by entry: the file each record names (the entry named and where
// its links lead; a trashed record's too, as it may be restored, unless asked otherwise) and, for
// every bind but the trash (binds are known by their file names), each node's file and its
// record's files.
class KeptEntries final : public Keepers {
public:
    // Refused, naming the file, when a record file or folder or a bind could not be read.
    // `leaving`, the file being removed, is not read as a bind: a bind deleted keeps nothing; and
    // when it is a bind file, a record that could not be read does not refuse (no payload is one).
    // Whether a trashed record's payload counts as kept: only for the emptying of the trash,
    // which takes the trashed records and their payloads together, it does not.
    enum class Trashed { KeepNothing, KeepTheirPayloads };

    static Result<KeptEntries> of(const fs::path& project, const asset_census::AssetCensus& census,
                                  const fs::path& leaving = {}, Trashed trashed = Trashed::KeepTheirPayloads);

    std::optional<std::string> keeper(const fs::path& place, const struct stat& entry,
                                      std::optional<std::string_view> except = std::nullopt) const override;
    void release(const std::string& key) override;

private:
    using Identity = std::pair<dev_t, ino_t>;
    void hold(const fs::path& path, const std::string& holder);

    std::map<Identity, std::set<std::string>> holders_;
    // By holder: a record's key, or a bind's file (a "/" first, which no record key holds).
    std::map<std::string, std::string> described_;
    std::vector<std::string> unparsed_record_texts_;
};

// An entry found for removal, held by its open folder: the removal acts in the folder that was
// checked, whatever is renamed or swapped for a link meanwhile.
struct Found {
    fs::path project;
    fs::path place;  // the project folder joined with the entry's path in it
    util::EntryBeneath entry;

    bool present() const { return entry.own.has_value(); }
    // A regular file, or a link (which goes as the link).
    bool removable_file() const;
};

// Finds `relative` (lexically normal, below the project) one folder at a time from the project
// folder, never through a link.
Result<Found> find(const fs::path& project, const fs::path& relative);

// Removes a file or link that `find` answered; one already gone is no failure. A failure reads
// "Cannot remove \"<file>\": <system text>".
Result<void> remove(const Found& found);

// What keeps `found` (present), read from the whole project: the refusal's reason as
// KeptEntries::keeper says it, none when nothing does. Refused when a record or a bind that could
// keep it cannot be read; the file being removed is no bind that keeps anything, so a bind that no
// longer parses can still be deleted.
Result<std::optional<std::string>> keeper_of(const Found& found);

class KeptIndex;

// A record in the trash, as the emptying takes it: its key, id, payload, and every file it was
// read from (the chosen one first).
struct TrashedRecord {
    std::string key, id, source, path;
    std::vector<fs::path> files;
};

// What a payload change asks: what keeps the project's files (trashed records keeping their
// payloads as `trashed` says) and the records in the trash. Answered by `index` when it can,
// else read from the whole project, refused as KeptEntries::of refuses (a record or record
// folder that could not be read first refused as `action` stopped).
struct Asked {
    std::unique_ptr<Keepers> kept;
    std::vector<TrashedRecord> trashed;
};
Result<Asked> ask_kept(const fs::path& project, KeptIndex* index,
                       KeptEntries::Trashed trashed = KeptEntries::Trashed::KeepTheirPayloads,
                       std::string_view action = "Deletion");

// The removal a back-end makes for a command (a node file, a bind, a record): `relative` names a
// file of the project. Nothing there is no failure. Refused before anything changes when the
// entry is not a regular file or a link, or as keeper_of refuses, asked of `kept` when the
// project has one. Every failure names the file.
Result<void> remove_project_file(const fs::path& project, const fs::path& relative, KeptIndex* kept = nullptr);

// The folders of the project a payload deletion may reach.
enum class PayloadFolders { Resources, ResourcesAndNodes };

// The file that deleting `stored`, the payload of the record under `key`, would remove. None
// when nothing is there, when it is a folder, or when the project keeps it for anything but that
// record. Refused when the path holds a control character, when, once normalised, it leaves
// `folders`, or when a link stands on the way.
Result<std::optional<Found>> payload_to_delete(const fs::path& project, const Keepers& kept, std::string_view key,
                                               std::string_view stored, PayloadFolders folders);

// A file about to be replaced, which is a removal of what stands there: held by its open folder,
// so the replacement lands in the folder that was checked.
struct Replacement {
    util::FileDescriptor folder;
    std::string name;
    fs::path shown;  // as failures name it: relative inside the project, else whole
};

// Refuses, naming it, a `target` inside the project (`base`, its canonical folder) that is one of
// the project's own files (its metadata, UI state, colophon or lock, anything in "nodes",
// "binds", "AssetMetadata" or "config"): asked before any folder is made for it.
Result<void> check_not_own_file(const fs::path& base, const fs::path& target);

// Checks `target` (an absolute path whose folder exists) before a copy replaces it. Inside the
// project (`base`, its canonical folder) the target is reached without following a link and
// refused, naming it, when it is one of the project's own files (its metadata, UI state,
// colophon or lock, anything in "nodes", "binds", "AssetMetadata" or "config"), when it is no
// regular file, or when the project keeps it. Outside, its folder is taken as named (the caller
// chose that place), and a file there that a record names is refused as well.
Result<Replacement> replacement_at(const fs::path& base, const Keepers& kept, const fs::path& target);

// Asks what replacement_at asks before a write lands on `target` (an absolute path, its folder's
// links resolved) by a way of its own, only when something stands there: asked of `index` (the
// open project's) when it can answer, else read from the whole project.
Result<void> check_replaceable(const fs::path& base, const fs::path& target, KeptIndex* index = nullptr);

// Copies `from` into a fresh temporary beside the replaced file and renames it over that file,
// so a failed copy leaves the file whole. A failure reads "Cannot copy <from> to <to>: <text>".
Result<void> replace_with_copy(const Replacement& replacement, const fs::path& from, const fs::path& project);

// Renames the entry `from` of the open folder `folder` to `to` in it, refused by the system when
// something already stands at `to`.
Result<void> rename_without_replacing(int folder, const std::string& from, const std::string& to);

// Removes what a failed call made itself in this run (fresh names, created exclusively, so that
// nothing else can name them): files first, then the folders, each only when still empty. Inside
// the project each is reached without following a link; a file outside it (an export target's
// temporary) is removed in its folder as the link it may be. Best effort: what cannot go stays.
void discard_made(const fs::path& project, const std::vector<fs::path>& files,
                  const std::vector<fs::path>& folders = {});

// Removes the project's lock file, the process's own: no record or bind can keep it.
void remove_lock_file(const fs::path& lock_file);

}  // namespace removal
