// Where an asset's payload lives and moving it: register what the user typed (an HTTPS
// address, a path inside or outside the project), rename, reconnect, import into the
// project's "resources" folder (copy or download), export out of it, and store pasted images.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/download.hpp"
#include "json/value_fwd.hpp"
#include "types/asset.hpp"
#include "util/result.hpp"

namespace removal {
class KeptIndex;
}

namespace assets {

namespace fs = std::filesystem;

struct ParsedAssetInput {
    std::string source;  // "web", "relative" or "absolute"
    std::string path;
    std::string title;
    bool operator==(const ParsedAssetInput&) const = default;
};

// Reads what the user typed: an "https://" address stays as it is; "http://" is refused; any
// other text is a file path, relative to the project when it lies inside it.
Result<ParsedAssetInput> parse_asset_input(const fs::path& project, std::string_view input, std::string_view asset_type,
                                           const std::optional<std::string>& title);

// A new record for the input, written as "AssetMetadata/<id>.json".
Result<types::AssetMetadata> register_asset(const fs::path& project, std::string_view input,
                                            std::string_view asset_type, const std::optional<std::string>& title);

// The record's title, and its `updated_at` stamped in UTC.
Result<void> rename_asset(const fs::path& project, std::string_view id, const std::string& new_title);

// A record whose payload moved, and what the caller is to know of a file that stayed although
// the call would have removed it (nothing at the new place, or a removal that failed).
struct PayloadChange : types::AssetMetadata {
    std::optional<std::string> note;

    // The record's value, with "note" when there is one.
    json::Value to_value() const;
};

// Points the asset at a new input; a placeholder title follows the new input. A previous payload
// in "resources" that no other asset uses goes, unless `remove_previous_resource` is false. The
// new input may name a missing file (moved away, a typo): then the previous payload is the only
// copy and stays, which the note says, and an explicit `true` is refused instead. A removal that
// fails does not undo the change: it is logged and noted. What keeps the payload is asked of
// `index` (the open project's) when there is one.
Result<PayloadChange> reconnect_asset(const fs::path& project, std::string_view id, std::string_view input,
                                      std::optional<bool> remove_previous_resource,
                                      removal::KeptIndex* index = nullptr);

// An import of a web asset whose record has been checked and which waits for its download.
struct WebImport {
    fs::path project;  // the project folder the payload goes into
    std::string asset_id;
    std::string url;
    fs::path temp_file;  // in "resources", where the body is fetched to
};

// The checks of an import and, for a file, the copy: answers the changed record, or for a web
// address what to download. The download may then run anywhere; finish_web_import commits it.
Result<std::variant<types::AssetMetadata, WebImport>> begin_internalize(const fs::path& project, std::string_view id);

// Moves the fetched file to its place in "resources" and points the record at it. Refused
// when the record changed meanwhile. The temporary file is gone afterwards in every case.
Result<types::AssetMetadata> finish_web_import(const fs::path& project, const WebImport& import);

// Removes the temporary file of an import that will not be finished.
void abandon_web_import(const WebImport& import);

// Imports in one go: copy, or download and commit on the calling task.
Result<types::AssetMetadata> internalize_asset(const fs::path& project, std::string_view id,
                                               const DownloadOptions& downloads = {});

// Copies the payload out of "resources" to the absolute `target_path` and points the record
// there. With `remove_original`, the payload in "resources" goes unless another asset uses it (a
// removal that fails is logged and noted). A target inside the project is refused, naming it,
// when it is one of the project's own files (its metadata, UI state, colophon or lock, anything
// in "nodes", "binds", "AssetMetadata" or "config") or a file a record names or a bind shows.
// What keeps them is asked of `index` (the open project's) when there is one.
Result<PayloadChange> externalize_asset(const fs::path& project, std::string_view id, std::string_view target_path,
                                        bool remove_original, removal::KeptIndex* index = nullptr);

// Stores pasted bytes as "resources/<id>.<extension>" with a new image record. The extension
// is 1 to 10 ASCII letters or digits.
Result<types::AssetMetadata> save_image_binary(const fs::path& project, const std::vector<std::uint8_t>& data,
                                               std::string_view extension);

// The extension for a downloaded payload: the address's own (query left out, at most 5
// bytes, lower case), else "mp4" for a video and "png" for everything else.
std::string extension_from_url_or_type(std::string_view url, std::string_view asset_type);

}  // namespace assets
