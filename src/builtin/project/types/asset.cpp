/*
 * Turns asset records into JSON values and text. Members are added in a fixed order, which
 * ordered_json keeps, so the layout stays the same from one write to the next. Each text form is
 * to_value followed by the pretty or the compact writer.
 */
#include "builtin/project/types/asset.hpp"

#include "builtin/project/types/write.hpp"

namespace builtin::project::types {

std::string_view to_string(AssetKind kind) { return kind == AssetKind::Blob ? "blob" : "composite"; }

nlohmann::ordered_json AssetTodoItem::to_value() const {
    // Braced pairs that each begin with a string become a JSON object, not an array of arrays.
    return {{"id", id}, {"text", text}, {"done", done}};
}

nlohmann::ordered_json AssetMetadata::to_value() const {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["id"] = id;
    value["asset_type"] = asset_type;
    value["source"] = source;
    value["path"] = path;
    value["title"] = title;
    // Null stands for "not set", which stays distinct from false.
    value["is_trashed"] = is_trashed ? nlohmann::ordered_json(*is_trashed) : nlohmann::ordered_json(nullptr);
    value["kind"] = std::string(to_string(kind));
    value["created_at"] = created_at;
    value["updated_at"] = updated_at;
    value["meta"] = meta ? *meta : nlohmann::ordered_json(nullptr);
    value["note"] = note ? *note : nlohmann::ordered_json(nullptr);
    if (todos) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& item : *todos) list.push_back(item.to_value());
        value["todos"] = std::move(list);
    }
    return value;
}

std::string AssetMetadata::to_json() const { return write_pretty(to_value()); }

std::string AssetMetadata::to_compact_json() const { return write_compact(to_value()); }

nlohmann::ordered_json ProjectAssets::to_value() const {
    auto map = nlohmann::ordered_json::object();
    // The map key names the entry, even where it differs from the record's own id.
    for (const auto& [key, record] : assets) map[key] = record.to_value();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["assets"] = std::move(map);
    return value;
}

std::string ProjectAssets::to_json() const { return write_pretty(to_value()); }

std::string ProjectAssets::to_compact_json() const { return write_compact(to_value()); }

}  // namespace builtin::project::types
