// The note an import leaves in the project while it puts its files in place, so that an import
// cut off there (a crash, a kill) leaves nothing behind: the next one to take the project's lock
// removes, through the deletion gate, the files of an import that never wrote its bind, and
// writes the colophon of one that did. Only a file that is still the one the import made goes:
// a note copied with its project, or put there by anyone, names files it never made.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace import_journal {

// A file as the import made it: a copy, another file in its place or a later write differs.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};

    static FileIdentity of(const struct stat& status);
    bool operator==(const FileIdentity& other) const;
};

struct PendingImport {
    std::string bind_id;
    // Each node's asset id: its node file and its record.
    std::vector<std::string> asset_ids;
    // Written once the bind stands, in place of the one before.
    std::optional<std::string> colophon;
    // The files it made, by their paths in the project; none in a note that does not say (an
    // earlier form of it), whose files are then left alone.
    std::optional<std::map<std::string, FileIdentity>> made;
};

// What settling the notes left behind did: the files removed, and the files a note names that
// were left alone, as they are not the ones its import made or as it does not say which those
// were; each relative to the project.
struct Settled {
    std::vector<std::string> removed;
    std::vector<std::string> not_made;
    std::vector<std::string> unnoted;

    bool empty() const { return removed.empty() && not_made.empty() && unnoted.empty(); }
};

// Made durable before the first of the import's files is renamed into place.
Result<void> note(const std::filesystem::path& project, const PendingImport& pending);

// The bind stands: writes the colophon and removes the note. A colophon that cannot be written
// leaves the note, for the next lock to finish.
void finish(const std::filesystem::path& project, const PendingImport& pending);

// The import failed and took its files away again: its note goes too.
void drop(const std::filesystem::path& project, const std::string& bind_id);

// Run by whoever takes the project's lock, when no import can be running: settles each note
// left behind. Best effort: what cannot be settled now stays for the next time. Answers what it
// did, for the lock's taker to report.
Settled settle_left_behind(const std::filesystem::path& project);

// "removed N files of an import that was cut off: nodes/…, AssetMetadata/…", then what was left
// alone and why.
std::string removed_sentence(const Settled& settled);

}  // namespace import_journal
