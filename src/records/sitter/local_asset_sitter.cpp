/*
 * Keeps asset records as JSON files in one folder and reads or writes the payload files those
 * records name. Each operation first takes a reader on the shared slot, which holds the read lock
 * until the operation returns, and fails at once when no project is open. Operations on one id
 * turn it into a record path before touching the disk; the payload operations then go through
 * load_record, which works out where the payload lies. A payload can be read or written only once
 * its record is stored, so save_asset has to come before save_asset_data.
 */
#include "sitter/local_asset_sitter.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "asset_paths/asset_paths.hpp"
#include "json/write.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "sitter/no_project.hpp"
#include "sitter/storage_io.hpp"
#include "text/utf8.hpp"
#include "types/asset.hpp"
#include "util/os_error.hpp"

namespace layout = project_files::layout;

namespace sitter {

namespace fs = std::filesystem;
namespace io = storage_io;
using types::AssetMetadata;
using types::AssetRequestType;
using types::GetAssetDataRequest;
using types::GetAssetDataResponse;

namespace {

// Takes what follows the last dot, so "Photo.PNG" gives "png" and "a.tar.gz" gives "gz". A name
// without a dot, or with its only dot in front (".png"), gives an empty string, and so does an
// extension that is not valid UTF-8.
std::string lower_extension(const fs::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (!text::utf8::valid(ext)) return {};
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// A parsed record together with the path its payload is read from, so that callers need not look
// at the record's source to find the file.
struct LoadedRecord {
    AssetMetadata record;
    fs::path payload;
};

// Fails when the record cannot be read or parsed, but does not check that the payload exists;
// get_asset_data does that itself.
Result<LoadedRecord> load_record(const fs::path& project, const fs::path& record_file) {
    auto text = project_files::read_text_file(record_file, project);
    if (!text) return std::unexpected(text.error());
    auto record = AssetMetadata::from_json(*text);
    if (!record) return err(project_files::in_file(record.error(), record_file, project));
    // With the source "relative" the path is joined to the project folder; with another source it
    // is taken as written. This has to come before the return, which moves the record and its path
    // away.
    fs::path payload = record->source == "relative" ? project / record->path : fs::path(record->path);
    return LoadedRecord{std::move(*record), std::move(payload)};
}

Result<std::vector<std::uint8_t>> read_all(const fs::path& file, const fs::path& project) {
    auto bytes = project_files::read_file_bytes(file, project);
    if (!bytes) return err(bytes.error());
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Answers at most `length` bytes from `offset`, along with the size of the whole file. For a file
// of 1000 bytes, offset 900 and length 200 give the last 100 bytes and the size 1000.
Result<GetAssetDataResponse> read_range(const fs::path& file, const fs::path& project, std::string mime,
                                        std::uint64_t offset, std::uint64_t length) {
    auto opened = project_files::open_regular_file(file, project);
    if (!opened) return err(opened.error());
    const std::uint64_t size = opened->size;
    // An offset at or past the end leaves nothing to read instead of letting the unsigned
    // subtraction wrap; the answer is then empty data with the size, not an error.
    const std::uint64_t remaining = offset < size ? size - offset : 0;
    // The length is cut to what remains before the buffer is allocated, so a huge requested length
    // costs no more memory than the rest of the file.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min(length, remaining)));
    std::size_t used = 0;
    // pread may deliver less than asked, so the loop goes on from `used` until the buffer is full.
    // A call interrupted by a signal is repeated.
    while (used < data.size()) {
        const ssize_t n = ::pread(opened->descriptor.get(), data.data() + used, data.size() - used,
                                  static_cast<off_t>(offset + used));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(project_files::file_failure("read", file, project, util::last_os_error_text()));
        // The file can shrink after its size was taken; reading then ends early, and the resize
        // below drops the unfilled tail of the buffer.
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    return GetAssetDataResponse{std::move(mime), std::move(data), size};
}

}  // namespace

// The case of the extension does not matter: "scan.JPG" gives image/jpeg. An extension outside
// this list, or none, gives the generic binary type.
std::string mime_type_for(const fs::path& payload) {
    const std::string ext = lower_extension(payload);
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    return "application/octet-stream";
}

// Keys the list by the "id" inside each record, not by the file name. A project without the record
// folder gives an empty "assets" object.
Result<std::string> LocalAssetSitter::load_assets() {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    const fs::path folder = *reader.path() / layout::ASSET_METADATA;
    json::Value assets = json::Value::object();
    if (io::exists(folder)) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return err(util::os_error_text(ec));
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (!io::json_stem(it->path().filename())) continue;
            auto value = io::read_json(it->path(), *reader.path());
            // One record that cannot be read or parsed fails the whole list, whereas a readable
            // one that is no object or has no string "id" is passed over.
            if (!value) return std::unexpected(value.error());
            auto id = value->is_object() ? value->find("id") : value->end();
            if (id == value->end() || !id->is_string()) continue;
            // A repeated id keeps its first place and takes the later record. The key is taken
            // first: the assignment moves the value before its left side is evaluated.
            std::string key = id->get<std::string>();
            assets[key] = std::move(*value);
        }
        // A failed increment turns the iterator into the end iterator, so the loop stops as if it
        // were done. Without this check a listing cut short would pass for a complete one.
        if (ec) return err(util::os_error_text(ec));
    }
    json::Value list = json::Value::object();
    list["assets"] = std::move(assets);
    return json::to_pretty(list);
}

// Stores the text as given, without parsing it. The id is checked before the folder is made, so a
// refused id leaves no new folder behind.
Result<void> LocalAssetSitter::save_asset(std::string_view id, std::string_view json_text) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    const fs::path folder = *reader.path() / layout::ASSET_METADATA;
    auto file = io::record_path(folder, id, "asset id");
    if (!file) return std::unexpected(file.error());
    if (auto made = io::ensure_folder(folder, *reader.path()); !made) return std::unexpected(made.error());
    return project_files::write_project_file(*file, json_text, *reader.path());
}

// Asks for the removal of the record file only; the payload it names is not touched here.
Result<void> LocalAssetSitter::delete_asset(std::string_view id) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::ASSET_METADATA, id, "asset id");
    if (!file) return std::unexpected(file.error());
    return io::remove_if_present(*file, *reader.path(), slot_->kept());
}

// The record and then the payload must exist before the kind of request is looked at, so a missing
// file is reported as such for each kind.
Result<GetAssetDataResponse> LocalAssetSitter::get_asset_data(const GetAssetDataRequest& request) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::ASSET_METADATA, request.asset_id, "asset id");
    if (!file) return std::unexpected(file.error());
    if (!io::exists(*file)) return err(fmt::format("Asset metadata for {} not found", request.asset_id));
    auto loaded = load_record(*reader.path(), *file);
    if (!loaded) return std::unexpected(loaded.error());
    const fs::path& payload = loaded->payload;
    if (!io::exists(payload)) return err(fmt::format("Asset file {} not found", io::quoted(payload)));
    std::string mime = mime_type_for(payload);

    // Holds references to locals of get_asset_data, so it must not outlive the call. The mime
    // string is moved into the answer, which works because one visit runs one handler.
    struct Visit {
        const fs::path& payload;
        const fs::path& project;
        std::string& mime;
        // Serves both Full and Preview, so the two extensions refused here are refused for both;
        // Partial does not pass through this and reads ranges of such files. The total size stays
        // unset, as the data is the entire file.
        Result<GetAssetDataResponse> whole() const {
            const std::string ext = lower_extension(payload);
            if (ext == "psd" || ext == "clip")
                return err(fmt::format("Preview extraction for .{} is not supported yet", ext));
            auto bytes = read_all(payload, project);
            if (!bytes) return std::unexpected(bytes.error());
            return GetAssetDataResponse{std::move(mime), std::move(*bytes), std::nullopt};
        }
        Result<GetAssetDataResponse> operator()(const AssetRequestType::Full&) const { return whole(); }
        Result<GetAssetDataResponse> operator()(const AssetRequestType::Preview&) const { return whole(); }
        Result<GetAssetDataResponse> operator()(const AssetRequestType::Partial& part) const {
            return read_range(payload, project, std::move(mime), part.offset, part.length);
        }
        Result<GetAssetDataResponse> operator()(const AssetRequestType::SubPath& sub) const {
            return err(fmt::format("ZIP archive extraction for sub-path '{}' is not supported yet", sub.path));
        }
    };
    return std::visit(Visit{payload, *reader.path(), mime}, request.request_type.value);
}

// Finds its target through the stored record, and nothing is created or written until the record's
// source and path have both passed their checks.
Result<void> LocalAssetSitter::save_asset_data(std::string_view id, const std::vector<std::uint8_t>& data) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = io::record_path(*reader.path() / layout::ASSET_METADATA, id, "asset id");
    if (!file) return std::unexpected(file.error());
    if (!io::exists(*file)) return err(fmt::format("Asset metadata for {} not found to save data", id));
    auto loaded = load_record(*reader.path(), *file);
    if (!loaded) return std::unexpected(loaded.error());
    // The record's path is data anyone could have written: it may name only a payload place.
    if (!asset_paths::payload_in_project(loaded->record.source))
        return err(
            fmt::format("Refusing to write the payload of a {} asset: {}", loaded->record.source, loaded->record.path));
    auto target = asset_paths::confined_payload(*reader.path(), loaded->record.path, "write");
    if (!target) return std::unexpected(target.error());
    // The record's path may lead into a subfolder that does not exist yet, so the target's own
    // parent is made, not a fixed folder.
    if (auto made = io::ensure_folder(target->parent_path(), *reader.path()); !made)
        return std::unexpected(made.error());
    // The bytes are viewed as chars without copying or converting them, so zero bytes are kept:
    // the view carries its length.
    return project_files::write_project_file(
        *target, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), *reader.path());
}

}  // namespace sitter
