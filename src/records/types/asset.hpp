// The asset record: what an asset is, where its payload lies and how it is stored.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/deserializer.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

namespace types {

// How an asset is stored: one payload file, or text assembled from nodes.
enum class AssetKind { Blob, Composite };

// "blob" or "composite".
std::string_view to_string(AssetKind kind);

// One to-do entry of an asset.
struct AssetTodoItem {
    std::string id;
    std::string text;
    bool done = false;

    json::Value to_value() const;
    bool operator==(const AssetTodoItem&) const = default;
};

// One asset record, stored as "AssetMetadata/<id>.json".
struct AssetMetadata {
    std::string id;
    std::string asset_type;
    std::string source;
    std::string path;
    std::string title;
    std::optional<bool> is_trashed;  // only true means trashed
    AssetKind kind = AssetKind::Blob;
    std::string created_at;
    std::string updated_at;
    // Any JSON value, kept as read: member order, integers and floats.
    std::optional<json::Value> meta;
    std::optional<json::Value> note;
    // Left out of the written forms when absent.
    std::optional<std::vector<AssetTodoItem>> todos;

    // The record file form: two-space indent, no final line feed.
    std::string to_json() const;
    // The reply form of the asset commands.
    std::string to_compact_json() const;
    json::Value to_value() const;

    // Errors carry " at line L column C".
    static Result<AssetMetadata> from_json(std::string_view text);
    // Errors carry no position.
    static Result<AssetMetadata> from_value(json::Value value);

    // A JSON object from id to record; a repeated key keeps the later record.
    static Result<std::map<std::string, AssetMetadata>> map_from_json(std::string_view text);
    static Result<std::map<std::string, AssetMetadata>> map_from_value(json::Value value);

    bool operator==(const AssetMetadata&) const = default;
};

// The asset list of a project as it travels between storage and commands:
// {"assets": {"<id>": record, ...}}.
struct ProjectAssets {
    std::map<std::string, AssetMetadata> assets;

    std::string to_json() const;
    std::string to_compact_json() const;
    json::Value to_value() const;

    static Result<ProjectAssets> from_json(std::string_view text);
    static Result<ProjectAssets> from_value(json::Value value);

    bool operator==(const ProjectAssets&) const = default;
};

// The typed readings of the records (object or array form), for records that embed them.
// A kind reads from "blob" / "composite" or {"blob": null} / {"composite": null}.
json::Status json_read(json::Deserializer& de, AssetKind& out);
json::Status json_read(json::Deserializer& de, AssetTodoItem& out);
json::Status json_read(json::Deserializer& de, AssetMetadata& out);
json::Status json_read(json::Deserializer& de, ProjectAssets& out);

}  // namespace types
