// Names as the writer reads them: a folder copied from a system that stores names decomposed
// holds "が.png" as "か" and a combining mark, while a record names it composed (or the other way
// round). Here each byte form names another entry, so a path that names nothing is also looked
// for among the entries whose names are the same once composed (NFC).
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace name_forms {

class OtherForms {
public:
    // The existing entry whose every step equals `path`'s once both are composed, when `path`
    // itself names nothing (a link at its end counts as an entry); none when no such entry is
    // there or when `path` is not UTF-8. Among several, the smallest name.
    std::optional<std::filesystem::path> entry_for(const std::filesystem::path& path);

private:
    // A folder's entries, listed once: composed name, stored name.
    std::map<std::filesystem::path, std::map<std::string, std::string>> listed_;
    const std::map<std::string, std::string>& listing(const std::filesystem::path& folder);
};

}  // namespace name_forms
