/*
 * Resolves a path that names nothing by walking it from the front and swapping each missing step
 * for a stored name with the same composed form. Steps that exist as written are kept, so a folder
 * is listed only when a step in it is missing.
 */
#include "name_forms/name_forms.hpp"

#include <sys/stat.h>

#include "text/utf8.hpp"

namespace name_forms {
namespace fs = std::filesystem;

namespace {

// lstat does not follow a final link, so a dangling link still counts as an entry.
bool names_entry(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

const std::map<std::string, std::string>& OtherForms::listing(const fs::path& folder) {
    // The slot is made before reading, so an unreadable folder is remembered as empty and later
    // changes to a listed folder go unseen.
    auto [listed, fresh] = listed_.try_emplace(folder);
    if (!fresh) return listed->second;
    std::error_code ec;
    for (fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, ec), end; !ec && entries != end;
         entries.increment(ec)) {
        const std::string name = entries->path().filename().string();
        if (!text::utf8::valid(name)) continue;
        const std::string composed = text::utf8::composed(name);
        auto [kept, added] = listed->second.try_emplace(composed, name);
        // Directory order is unspecified; keeping the smallest name makes the choice repeatable.
        if (!added && name < kept->second) kept->second = name;
    }
    return listed->second;
}

std::optional<fs::path> OtherForms::entry_for(const fs::path& path) {
    if (!text::utf8::valid(path.native()) || names_entry(path)) return std::nullopt;
    fs::path at;
    for (const fs::path& step : path) {
        const fs::path next = at / step;
        if (names_entry(next)) {
            at = next;
            continue;
        }
        const auto& names = listing(at);
        const auto stored = names.find(text::utf8::composed(step.string()));
        if (stored == names.end()) return std::nullopt;
        at /= stored->second;
    }
    return at;
}

}  // namespace name_forms
