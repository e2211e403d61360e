/*
 * Creates asset records and moves their payloads into and out of the project's "resources" folder,
 * keeping a record's source ("web", "relative" or "absolute") and path in step with where the
 * payload lies. Typed input is classified by parse_asset_input before a record takes it over. A
 * web import has three steps: begin_internalize names a temporary file, a download fills it, and
 * finish_web_import renames it into place and rewrites the record. Reconnecting and exporting ask
 * what may be deleted before they change anything, and delete the previous payload once the record
 * is saved.
 */
#include "assets/sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "asset_paths/asset_paths.hpp"
#include "assets/asset_capability_catalog.hpp"
#include "assets/records.hpp"
#include "json/value.hpp"
#include "log_codes/log_code.hpp"
#include "logging/log.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "text/utf8.hpp"
#include "types/uuid_filename.hpp"
#include "util/atomic_write.hpp"
#include "util/copy_file.hpp"
#include "util/os_error.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace assets {

namespace catalog = capability_catalog;
using types::AssetMetadata;

namespace {

constexpr std::string_view WEB_PREFIX = "https://";
// Counted among the placeholder titles, so reconnecting an asset that carries it gives the asset a
// new title.
constexpr std::string_view BROKEN_LINK_TITLE = "\u26A0\uFE0F Broken Link";
// Names taken one after the other by other processes before an import gives up.
constexpr int MAX_NAME_TRIES = 100;

std::string now() { return util::rfc3339_local_now(); }

// Any type other than "video" gets "Image".
std::string default_title(std::string_view asset_type) { return asset_type == "video" ? "Video" : "Image"; }

// Tells titles that reconnect_asset may replace from those it must keep. The match is exact, so
// "Image" typed by a user counts as a placeholder too, while "image" does not.
bool placeholder_title(std::string_view title) {
    static constexpr std::array<std::string_view, 8> titles = {
        "", "Image", "Video", "Web Image", "Web Video", "Local Image", "Local Video", BROKEN_LINK_TITLE};
    for (auto t : titles) {
        if (t == title) return true;
    }
    return false;
}

// The code points of the Unicode White_Space property (the ideographic space among them).
bool white_space(char32_t c) {
    // The range up to U+200A stops just before the zero-width space U+200B, which lacks the
    // property and is therefore kept.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works on whole code points from both ends. A malformed sequence stops the trimming on its side
// and stays in the text.
std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        auto seq = text::utf8::decode(text, begin);
        if (!seq.valid || !white_space(seq.code_point)) break;
        begin += seq.length;
    }
    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For "a" followed by U+3000,
    // the bytes 61 E3 80 80, `end` is 4 and `start` goes from 3 to 1; the sequence there is 3
    // long, 1 + 3 equals 4, and `end` becomes 1.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto seq = text::utf8::decode(text, start);
        // A length that does not reach `end` means stray continuation bytes follow the character,
        // so nothing more is cut.
        if (!seq.valid || start + seq.length != end || !white_space(seq.code_point)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// The title for input given without one: "/a/cat.final.png" gives "cat.final", while a web address
// or a path ending in "/" gives the type's default.
std::string derived_title(std::string_view input, std::string_view asset_type) {
    if (input.starts_with(WEB_PREFIX)) return default_title(asset_type);
    const fs::path name = fs::path(std::string(input)).filename();
    if (name.empty() || name == "." || name == "..") return default_title(asset_type);
    std::string stem = name.stem().string();
    // A file name may hold arbitrary bytes, but the title ends up in a JSON record.
    if (!text::utf8::valid(stem)) return default_title(asset_type);
    return stem;
}

// `name` in `folder`, or the first free "<stem>-<n><ext>": an import never replaces a file
// that is already there, which may be another asset's payload.
std::string free_name(const fs::path& folder, const std::string& name) {
    // symlink_status looks at the link itself, so a link that points nowhere still takes its name.
    // With "cat.png" and "cat-2.png" present the answer is "cat-3.png". The name is free just at
    // the moment of the look, so callers must still create or rename without replacing.
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / name, ec))) return name;
    const fs::path as_path(name);
    const std::string stem = as_path.stem().string(), ext = as_path.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = fmt::format("{}-{}{}", stem, n, ext);
        if (!fs::exists(fs::symlink_status(folder / candidate, ec))) return candidate;
    }
}

// Makes the folder first, because write_record_file needs it to exist. The record's id becomes the
// file name.
Result<AssetMetadata> write_new_record(const fs::path& project, AssetMetadata record) {
    const fs::path folder = project / project_files::layout::ASSET_METADATA;
    if (auto made = project_files::make_project_folder(folder, project); !made) return std::unexpected(made.error());
    if (auto written = write_record_file(folder / (record.id + ".json"), record); !written)
        return std::unexpected(written.error());
    return record;
}

// What removing the payload `stored` of asset `id` would delete, asked before anything changes
// so that a refusal leaves the asset as it was.
Result<std::optional<removal::Found>> removable_payload(const fs::path& project, std::string_view id,
                                                        std::string_view stored, removal::KeptIndex* index) {
    // An empty optional in the answer means that there is nothing to delete, which is no error.
    // PayloadFolders::Resources is passed, while emptying the trash also covers the node folder.
    auto asked = removal::ask_kept(project, index);
    if (!asked) return std::unexpected(asked.error());
    return removal::payload_to_delete(project, *asked->kept, id, stored, removal::PayloadFolders::Resources);
}

// "Cannot copy <from> to <to>: <reason>", both named as every project file failure names them.
std::string copy_failure(const fs::path& from, const fs::path& to, const fs::path& project, std::string_view reason) {
    return fmt::format("Cannot copy {} to {}: {}", project_files::shown_file(from, project),
                       project_files::shown_file(to, project), reason);
}

// A payload put in place made durable; a failure names it.
Result<void> synced_in_place(const fs::path& payload, const fs::path& project) {
    // Callers run this before they write the record, so that a record does not name a payload that
    // a crash could still lose.
    if (auto synced = util::sync_file_and_folder(payload); !synced)
        return err(project_files::file_failure("write", payload, project, synced.error()));
    return {};
}

// The removal a payload change asked for, made once the record has changed: a failure does not
// undo the change, which the caller is answered, and is logged and noted naming the file.
void remove_best_effort(const removal::Found& payload, PayloadChange& change) {
    // The record already points elsewhere at this stage, so an error returned here would wrongly
    // tell the caller that the change had failed.
    if (auto removed = removal::remove(payload); !removed) {
        logging::warn(log_codes::LogCode::StgInfoGeneric,
                      fmt::format("Asset {}: the previous payload stays: {}", change.id, removed.error()));
        change.note = removed.error();
    }
}

// Copies `source` into "resources" under `wanted` or the first free name after it, answering
// the name made. A name another process makes between the look and the copy is passed over: the
// copy is made exclusively, and only a file this call made is discarded when it fails.
Result<std::string> copy_under_free_name(const fs::path& project, const fs::path& source, const std::string& wanted) {
    const fs::path resources = project / project_files::layout::RESOURCES;
    // Counts copies attempted, not names looked at: one call of free_name may pass over many taken
    // names.
    for (int tries = 1;; ++tries) {
        const std::string name = free_name(resources, wanted);
        // Into the folder reached as every write's: never through a link put in place of one.
        auto reached = project_files::reach_project_file(resources / name, project);
        if (!reached) return std::unexpected(reached.error());
        auto copied = util::copy_file_bytes_at(source, reached->folder->get(), name);
        // Going round again makes free_name see the file that took the name. On the hundredth try
        // the collision is reported like any other copy failure.
        if (!copied && copied.error().name_taken && tries < MAX_NAME_TRIES) continue;
        // A failed copy and a failed sync share the clean-up below.
        auto synced = !copied ? err(copy_failure(source, resources / name, project, copied.error().text))
                              : synced_in_place(resources / name, project);
        if (!synced) {
            if (copied || copied.error().made) removal::discard_made(project, {resources / name});
            return std::unexpected(synced.error());
        }
        return name;
    }
}

// The file branch of an import: a file already inside the project is only re-pointed.
Result<AssetMetadata> import_file(const fs::path& project, RecordFile found) {
    AssetMetadata& record = found.record;
    // Both paths are resolved before they are compared, so a link or ".." cannot make a file
    // inside the project look as if it lay outside.
    auto base = asset_paths::canonical(project, "project");
    if (!base) return std::unexpected(base.error());
    // The path is absolute here: begin_internalize lets through just "web" and "absolute" records
    // and handles "web" itself.
    if (!asset_paths::exists(record.path)) return err(fmt::format("Source file does not exist: {}", record.path));
    auto source = asset_paths::canonical(record.path, "source");
    if (!source) return std::unexpected(source.error());

    if (asset_paths::lies_under(*source, *base)) {
        auto rest = asset_paths::relative_text(*source, *base);
        if (!rest) return std::unexpected(rest.error());
        record.path = std::move(*rest);
    } else {
        const std::string ext = source->extension().string();
        // A name ending in a bare dot has the extension ".", which is dropped: "photo." becomes
        // "photo_<id>".
        const std::string dotted_ext = text::utf8::valid(ext) && ext.size() > 1 ? ext : std::string();
        std::string stem = source->stem().string();
        if (!text::utf8::valid(stem)) stem = "image";
        std::string name;
        // A name that already carries a UUID is kept whole; any other gets the record's id, so
        // "cat.png" becomes "cat_<id>.png". A stem that is not UTF-8 is replaced by "image", but a
        // UUID name that cannot be expressed as UTF-8 is an error.
        if (types::extract_uuid_from_filename(*source)) {
            auto own = asset_paths::utf8_text(source->filename());
            if (!own) return std::unexpected(own.error());
            name = std::move(*own);
        } else {
            name = stem + "_" + record.id + dotted_ext;
        }
        auto placed = copy_under_free_name(project, *source, name);
        if (!placed) return std::unexpected(placed.error());
        // Uses the name really made, which may carry a "-2" that `name` lacks.
        record.path = std::string(project_files::layout::RESOURCES) + "/" + *placed;
    }
    record.source = "relative";
    record.updated_at = now();
    if (auto written = write_record_file(found.file, record); !written) return std::unexpected(written.error());
    return record;
}

// Unlike std::isalnum this ignores the locale and is defined for negative char values.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Sorts the input into "web", "relative" or "absolute" and settles the title, without writing
// anything. A title of white space alone counts as none and is derived from the input.
Result<ParsedAssetInput> parse_asset_input(const fs::path& project, std::string_view input, std::string_view asset_type,
                                           const std::optional<std::string>& title) {
    std::string chosen = title ? trim_white_space(*title) : std::string();
    if (chosen.empty()) chosen = derived_title(input, asset_type);

    if (input.starts_with(WEB_PREFIX)) return ParsedAssetInput{"web", std::string(input), std::move(chosen)};
    // Without this test a plain HTTP address would fall through and be read as a relative path.
    if (input.starts_with("http://")) return err("HTTP の URL は使用できません。HTTPS を指定してください。");

    std::error_code ec;
    // When the project folder cannot be resolved, the path as given serves as the base.
    fs::path base = fs::canonical(project, ec);
    if (ec) base = project;
    const fs::path typed(std::string{input});
    const bool relative = !input.starts_with("/");
    // What counts is where the path leads, not how it was typed: with the project at /p and an
    // existing /b.png, neither reached through a link, "../b.png" leaves the project and becomes
    // "absolute" with the path "/b.png".
    const fs::path candidate = asset_paths::canonical_or_same(relative ? project / typed : typed);
    if (asset_paths::lies_under(candidate, base)) {
        // A relative path to nothing yet is kept as it was typed: "HTTPS://x/a.png" keeps its "//".
        if (relative && !fs::exists(candidate, ec)) {
            std::string rest = asset_paths::slashed(std::string(input));
            if (!text::utf8::valid(rest)) return err("Invalid path encoding");
            // Relative input does not begin with "/", so a leading slash here comes from the
            // conversion above and would turn the stored path into an absolute one. For text that
            // is empty or all slashes the search gives npos, and min limits the erasure to the
            // whole text.
            rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
            return ParsedAssetInput{"relative", std::move(rest), std::move(chosen)};
        }
        auto rest = asset_paths::relative_text(candidate, base);
        if (!rest) return std::unexpected(rest.error());
        return ParsedAssetInput{"relative", std::move(*rest), std::move(chosen)};
    }
    auto text = asset_paths::utf8_text(candidate);
    if (!text) return std::unexpected(text.error());
    return ParsedAssetInput{"absolute", std::move(*text), std::move(chosen)};
}

// Writes a record for the input and leaves the payload where it is; the payload need not exist
// yet. Bad input and unknown types are refused before any file is written.
Result<AssetMetadata> register_asset(const fs::path& project, std::string_view input, std::string_view asset_type,
                                     const std::optional<std::string>& title) {
    const std::string id = util::new_uuid_v7_text();
    // One stamp serves both dates, so a new record has equal created_at and updated_at.
    const std::string at = now();
    auto parsed = parse_asset_input(project, input, asset_type, title);
    if (!parsed) return std::unexpected(parsed.error());
    auto kind = catalog::kind_for(asset_type);
    if (!kind) return std::unexpected(kind.error());

    AssetMetadata record;
    record.id = id;
    record.asset_type = std::string(asset_type);
    record.source = std::move(parsed->source);
    record.path = std::move(parsed->path);
    record.title = std::move(parsed->title);
    record.is_trashed = false;
    record.kind = *kind;
    record.created_at = at;
    record.updated_at = at;
    return write_new_record(project, std::move(record));
}

// Stores the title as given, even when blank, and writes to the file the record was found in,
// which need not be "<id>.json".
Result<void> rename_asset(const fs::path& project, std::string_view id, const std::string& new_title) {
    auto found = find_record(project, id);
    if (!found) return std::unexpected(found.error());
    found->record.title = new_title;
    // This stamp is UTC, while now() gives local time; compare such stamps as instants, not as
    // text.
    found->record.updated_at = util::rfc3339_utc_now();
    return write_record_file(found->file, found->record);
}

// The qualified call runs the base version; without the qualifier the method would call itself.
// "note" is added just when there is one.
json::Value PayloadChange::to_value() const {
    json::Value value = AssetMetadata::to_value();
    if (note) value["note"] = *note;
    return value;
}

// Points the record at another place without copying anything. `remove_previous_resource` has
// three states: false keeps the old payload, true demands its removal, and unset removes it unless
// nothing stands at the new place. All checks come before the record is saved, and the removal
// comes after.
Result<PayloadChange> reconnect_asset(const fs::path& project, std::string_view id, std::string_view input,
                                      std::optional<bool> remove_previous_resource, removal::KeptIndex* index) {
    auto loaded = load_asset(project, id);
    if (!loaded) return std::unexpected(loaded.error());
    PayloadChange change{std::move(*loaded), std::nullopt};
    // Refers to the base part of `change`, so edits to the record are edits to the answer.
    AssetMetadata& record = change;
    if (auto allowed = catalog::assert_path_op(record.asset_type, "reconnect"); !allowed)
        return std::unexpected(allowed.error());
    // Copied because the record is overwritten below, while the removal and the final comparison
    // need the old values.
    const std::string previous_source = record.source, previous_path = record.path;

    auto parsed = parse_asset_input(project, input, record.asset_type, std::nullopt);
    if (!parsed) return std::unexpected(parsed.error());
    // "" and "." name the project folder itself: a payload is a file, never a folder.
    bool nothing_there = false;
    // A web address has no place on disk to look at. For the others fs::status follows links, so a
    // link to a regular file is accepted, a folder or FIFO is refused, and a missing file is
    // merely noted.
    if (parsed->source != "web") {
        const fs::path place = parsed->source == "relative" ? project / parsed->path : fs::path(parsed->path);
        std::error_code ec;
        const auto status = fs::status(place, ec);
        if (parsed->path.empty() || (fs::exists(status) && !fs::is_regular_file(status)))
            return err(fmt::format("Cannot reconnect asset {} to \"{}\": it is not a file", id, input));
        nothing_there = !fs::exists(status);
    }
    std::optional<removal::Found> previous;
    // Just a payload stored under "resources" qualifies for removal; files elsewhere, absolute
    // ones included, stay untouched.
    if (remove_previous_resource.value_or(true) && previous_source == "relative" &&
        catalog::is_resources_relative_path(previous_path)) {
        auto removable = removable_payload(project, id, previous_path, index);
        if (!removable) return std::unexpected(removable.error());
        previous = std::move(*removable);
    }
    // With nothing at the new place, the previous payload may be the picture's only copy.
    if (previous && nothing_there) {
        // A value given at this point must be true, since false would have left `previous` empty.
        // The explicit request is refused before anything changes; the default keeps the file and
        // says so in the note.
        if (remove_previous_resource)
            return err(
                fmt::format("Cannot reconnect asset {} to \"{}\" and remove {}: nothing is there, so that "
                            "file would be the picture's only copy",
                            id, input, project_files::shown_file(previous_path)));
        change.note = fmt::format("{} was kept: nothing is at \"{}\"", project_files::shown_file(previous_path), input);
        previous.reset();
    }
    record.source = std::move(parsed->source);
    record.path = std::move(parsed->path);
    // A title somebody chose survives the reconnect.
    if (placeholder_title(record.title)) record.title = std::move(parsed->title);
    record.updated_at = now();
    if (auto saved = persist_asset_metadata(project, record); !saved) return std::unexpected(saved.error());

    // Compared in normalised form: another spelling of the old path would otherwise pass for a new
    // place, and the file just connected would be deleted.
    const bool same_place = record.source == "relative" && asset_paths::normalised_payload(project, record.path) ==
                                                               asset_paths::normalised_payload(project, previous_path);
    if (previous && !same_place) remove_best_effort(*previous, change);
    return change;
}

// Answers a finished record when the payload is a local file. For a web asset it answers a
// WebImport, and the caller must then fill the temporary file and call finish_web_import, or call
// abandon_web_import.
Result<std::variant<AssetMetadata, WebImport>> begin_internalize(const fs::path& project, std::string_view id) {
    auto found = find_record(project, id);
    if (!found) return std::unexpected(found.error());
    const AssetMetadata& record = found->record;
    if (auto allowed = catalog::assert_path_op(record.asset_type, "import_to_resources"); !allowed)
        return std::unexpected(allowed.error());
    if (record.source != "web" && record.source != "absolute")
        return err("Asset must be an absolute path or web URL to import into resources");
    const fs::path resources = project / project_files::layout::RESOURCES;
    // Both branches need the folder: the local copy is made in it, and so is the download.
    if (auto made = project_files::make_project_folder(resources, project); !made) return std::unexpected(made.error());

    if (record.source == "web") {
        // The path comes from a record file and need not have passed through parse_asset_input.
        if (!record.path.starts_with(WEB_PREFIX)) return err("Only HTTPS URLs can be imported into resources");
        // A dot name the consistency scan leaves out; the commit renames it into place.
        fs::path temp = resources / fmt::format(".download-{}-{}.part", record.id, util::new_uuid_v7_text());
        // Nothing has been created yet. The fresh UUID keeps two downloads of one asset apart, and
        // the URL goes along so that finish_web_import can tell whether the record changed
        // meanwhile.
        return WebImport{project, record.id, record.path, std::move(temp)};
    }
    auto imported = import_file(project, std::move(*found));
    if (!imported) return std::unexpected(imported.error());
    return std::move(*imported);
}

// Also called after a successful import, when the rename has already taken the temporary name
// away.
void abandon_web_import(const WebImport& import) { removal::discard_made(import.project, {import.temp_file}); }

Result<AssetMetadata> finish_web_import(const fs::path& project, const WebImport& import) {
    // The steps run in a lambda so that their early returns all pass through the clean-up of the
    // temporary file below.
    auto committed = [&]() -> Result<AssetMetadata> {
        // Read afresh: the record may have been edited, reconnected or deleted during the
        // download, and an older copy would overwrite those changes.
        auto found = find_record(project, import.asset_id);
        if (!found) return std::unexpected(found.error());
        AssetMetadata& record = found->record;
        if (record.source != "web" || record.path != import.url)
            return err(
                fmt::format("Asset {} changed while it was downloading; the download was discarded", import.asset_id));
        const fs::path resources = project / project_files::layout::RESOURCES;
        const std::string name = free_name(
            resources, fmt::format("web_{}.{}", record.id, extension_from_url_or_type(import.url, record.asset_type)));
        // In the folder the download was made in, reached again as every write's.
        auto reached = project_files::reach_project_file(resources / name, project);
        if (!reached) return std::unexpected(reached.error());
        // Old and new name lie in the same folder, so this is a plain rename. If another process
        // took the name since free_name looked, the import fails and does not replace that file.
        if (auto moved =
                removal::rename_without_replacing(reached->folder->get(), import.temp_file.filename().string(), name);
            !moved)
            return err(fmt::format("Cannot move {} to {}: {}", project_files::shown_file(import.temp_file, project),
                                   project_files::shown_file(resources / name, project), moved.error()));
        if (auto synced = synced_in_place(resources / name, project); !synced) {
            // After the rename the file stands under its new name, so the clean-up of the
            // temporary file would miss it.
            removal::discard_made(project, {resources / name});
            return std::unexpected(synced.error());
        }
        record.source = "relative";
        record.path = std::string(project_files::layout::RESOURCES) + "/" + name;
        record.updated_at = now();
        if (auto written = write_record_file(found->file, record); !written) return std::unexpected(written.error());
        return record;
    }();
    abandon_web_import(import);
    return committed;
}

// Runs the whole import in one call and blocks until the download ends; callers that want to
// download elsewhere use the separate steps.
Result<AssetMetadata> internalize_asset(const fs::path& project, std::string_view id,
                                        const DownloadOptions& downloads) {
    auto begun = begin_internalize(project, id);
    if (!begun) return std::unexpected(begun.error());
    // A local file was already imported by begin_internalize, so there is nothing to download.
    if (auto* record = std::get_if<AssetMetadata>(&*begun)) return std::move(*record);
    const auto& import = std::get<WebImport>(*begun);
    if (auto fetched = download_https(import.project, import.url, import.temp_file, downloads); !fetched) {
        abandon_web_import(import);
        return std::unexpected(fetched.error());
    }
    return finish_web_import(project, import);
}

// Copies the payload out of "resources" to `target_path`, points the record there and, if asked,
// deletes the original. The order is checks, copy, record, deletion, so the original outlives a
// failure in any earlier step.
Result<PayloadChange> externalize_asset(const fs::path& project, std::string_view id, std::string_view target_path,
                                        bool remove_original, removal::KeptIndex* index) {
    auto found = find_record(project, id);
    if (!found) return std::unexpected(found.error());
    PayloadChange change{std::move(found->record), std::nullopt};
    AssetMetadata& record = change;
    if (auto allowed = catalog::assert_path_op(record.asset_type, "export_from_resources"); !allowed)
        return std::unexpected(allowed.error());
    if (record.source != "relative" || !catalog::is_resources_relative_path(record.path))
        return err("Asset is not a resources/ relative asset");
    // Kept as stored, because record.path is overwritten before the end and the removal is asked
    // about with the stored text.
    const std::string stored_path = record.path;
    const fs::path payload = project / asset_paths::slashed(stored_path);
    if (!asset_paths::exists(payload)) return err(fmt::format("Source file does not exist: {}", stored_path));
    auto base = asset_paths::canonical(project, "project");
    if (!base) return std::unexpected(base.error());

    // A relative target would depend on the working folder of the process.
    fs::path target{std::string(target_path)};
    if (!target.is_absolute()) return err(fmt::format("The export target must be an absolute path: {}", target_path));
    // A name ending in "/", or a folder that stands there, is no file to write.
    std::error_code ec;
    if (!target.has_filename() || fs::is_directory(fs::status(target, ec)))
        return err(fmt::format("The export target is a folder: {}", target_path));
    // Exporting "resources/a.png" to "/out/cat" writes "/out/cat.png"; a target with an extension
    // of its own keeps it, even a different one.
    if (!target.has_extension() && payload.has_extension()) target += payload.extension();
    auto asked = removal::ask_kept(project, index);
    if (!asked) return std::unexpected(asked.error());
    const removal::Keepers& kept = *asked->kept;
    std::optional<removal::Found> original;
    // Asked before the copy, so a refusal leaves both the target and the record unchanged.
    if (remove_original) {
        auto removable = removal::payload_to_delete(project, kept, id, stored_path, removal::PayloadFolders::Resources);
        if (!removable) return std::unexpected(removable.error());
        original = std::move(*removable);
    }
    // Just the parent is resolved and the last name is left as it is, so a link standing at the
    // target is judged at its own place and not at the place it points to.
    if (auto own = removal::check_not_own_file(
            *base, asset_paths::canonical_or_same(target.parent_path()) / target.filename());
        !own)
        return std::unexpected(own.error());
    if (auto made = project_files::make_project_folder(target.parent_path(), project); !made)
        return std::unexpected(made.error());

    // Compares the files themselves, not their paths, so a target that reaches the payload through
    // a link is recognised. Copying would then replace the payload with itself, and deleting the
    // original would lose it.
    const bool onto_itself = asset_paths::exists(target) && fs::equivalent(payload, target, ec);
    // Worked out again because the parent folder may have been made just now and can be resolved
    // from here on.
    const fs::path placed = asset_paths::canonical_or_same(target.parent_path()) / target.filename();
    if (!onto_itself) {
        // A copy over a file removes it: the gate looks at what stands there first.
        auto replacement = removal::replacement_at(*base, kept, placed);
        if (!replacement) return std::unexpected(replacement.error());
        if (auto copied = removal::replace_with_copy(*replacement, payload, project); !copied)
            return std::unexpected(copied.error());
    }

    // A target inside the project is stored relative to it, so the record still holds when the
    // project folder moves.
    if (asset_paths::lies_under(placed, *base)) {
        auto rest = asset_paths::relative_text(placed, *base);
        if (!rest) return std::unexpected(rest.error());
        record.source = "relative";
        record.path = std::move(*rest);
    } else {
        auto text = asset_paths::utf8_text(placed);
        if (!text) return std::unexpected(text.error());
        record.source = "absolute";
        record.path = asset_paths::slashed(std::move(*text));
    }
    record.updated_at = now();
    if (auto written = write_record_file(found->file, record); !written) return std::unexpected(written.error());

    // The original goes just when the export made a second file at another place; in the other
    // cases it is the file the record now names.
    if (original && !onto_itself && original->place != placed) remove_best_effort(*original, change);
    return change;
}

// Stores the bytes as a new file in "resources" and registers them as an image. The payload is
// written before the record, so a failed write leaves no record that points at nothing.
Result<AssetMetadata> save_image_binary(const fs::path& project, const std::vector<std::uint8_t>& data,
                                        std::string_view extension) {
    // The extension becomes part of a file name: nothing but a short run of letters and digits.
    const bool plain =
        !extension.empty() && extension.size() <= 10 && std::all_of(extension.begin(), extension.end(), ascii_alnum);
    // Letters and digits alone rule out separators and dots: "png" passes, while ".png", "a/b" and
    // an empty extension are refused.
    if (!plain)
        return err(fmt::format("Invalid image extension \"{}\": use 1 to 10 ASCII letters or digits", extension));
    // Looked up before anything is written, so a failure here leaves no file behind.
    auto kind = catalog::kind_for("image");
    if (!kind) return std::unexpected(kind.error());
    const std::string id = util::new_uuid_v7_text();
    const std::string at = now();
    // The same id names the payload and the record file, which ties the two together.
    const std::string name = fmt::format("{}.{}", id, extension);
    const fs::path resources = project / project_files::layout::RESOURCES;
    if (auto made = project_files::make_project_folder(resources, project); !made) return std::unexpected(made.error());
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (auto written = project_files::write_project_file(resources / name, bytes, project); !written)
        return std::unexpected(written.error());

    AssetMetadata record;
    record.id = id;
    record.asset_type = "image";
    record.source = "relative";
    record.path = std::string(project_files::layout::RESOURCES) + "/" + name;
    // The first 8 hex digits of a version 7 UUID are the top 32 bits of its 48-bit millisecond
    // time and change every 65,536 ms, so pictures pasted within about a minute may share a title.
    record.title = "Pasted Image " + id.substr(0, 8);
    record.is_trashed = false;
    record.kind = *kind;
    record.created_at = at;
    record.updated_at = at;
    return write_new_record(project, std::move(record));
}

std::string extension_from_url_or_type(std::string_view url, std::string_view asset_type) {
    std::string_view address = url.substr(0, url.find('?'));
    // The last non-empty component: "https://example.com/" ends in the host name.
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    const auto slash = address.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? address : address.substr(slash + 1);
    const auto dot = last.rfind('.');
    // A dot in first place marks a hidden name, not an extension, so ".png" alone falls back to
    // the type's default.
    if (last != ".." && dot != std::string_view::npos && dot != 0) {
        std::string ext(last.substr(dot + 1));
        // More than 5 bytes is not taken for an extension: "a.backup" falls back, "a.webp" does
        // not.
        if (!ext.empty() && ext.size() <= 5 && text::utf8::valid(ext)) {
            // The cast matters because std::tolower is undefined for the negative values a char
            // may hold.
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return ext;
        }
    }
    return asset_type == "video" ? "mp4" : "png";
}

}  // namespace assets
