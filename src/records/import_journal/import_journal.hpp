// The note an import leaves in the project while it puts its files in place, so that an import
// cut off there (a crash, a kill) leaves nothing behind: the next one to take the project's lock
// removes, through the deletion gate, the files of an import that never wrote its bind, and
// writes the colophon of one that did.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace import_journal {

struct PendingImport {
    std::string bind_id;
    // Each node's asset id: its node file and its record.
    std::vector<std::string> asset_ids;
    // Written once the bind stands, in place of the one before.
    std::optional<std::string> colophon;
};

// Made durable before the first of the import's files is renamed into place.
Result<void> note(const std::filesystem::path& project, const PendingImport& pending);

// The bind stands: writes the colophon and removes the note. A colophon that cannot be written
// leaves the note, for the next lock to finish.
void finish(const std::filesystem::path& project, const PendingImport& pending);

// The import failed and took its files away again: its note goes too.
void drop(const std::filesystem::path& project, const std::string& bind_id);

// Run by whoever takes the project's lock, when no import can be running: settles each note
// left behind. Best effort: what cannot be settled now stays for the next time. Answers the
// files it removed, relative to the project, for the lock's taker to report.
std::vector<std::string> settle_left_behind(const std::filesystem::path& project);

// "removed N files of an import that was cut off: nodes/…, AssetMetadata/…".
std::string removed_sentence(const std::vector<std::string>& removed);

}  // namespace import_journal
