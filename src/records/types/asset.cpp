/*
 * Turns asset records into JSON and back. Reading goes from text or a parsed value into the
 * json_read overloads, which nest: a list reads its records, a record its kind and to-dos. Writing
 * builds one JSON tree through the to_value functions, and the pretty and compact forms print that
 * same tree. Member names are spelled out separately for reading and for writing, so a change to
 * one side has to be matched on the other.
 */
#include "types/asset.hpp"

#include "json/read.hpp"
#include "json/write.hpp"
#include "types/object_builder.hpp"

namespace types {

namespace {

// The order carries meaning: index 0 stands for Blob and 1 for Composite, both here and in
// json_read. Swapping the names would make stored "blob" records read as composites.
constexpr std::string_view KIND_NAMES[] = {"blob", "composite"};

}  // namespace

// Anything but Blob is written as "composite", so a further kind needs its own case here and in
// json_read.
std::string_view to_string(AssetKind kind) { return KIND_NAMES[kind == AssetKind::Blob ? 0 : 1]; }

// `out` is set only once the name has matched; on an error it keeps its earlier value.
json::Status json_read(json::Deserializer& de, AssetKind& out) {
    auto index = json::read_unit_variant(de, KIND_NAMES);
    if (!index) return json::fail(std::move(index.error()));
    out = *index == 0 ? AssetKind::Blob : AssetKind::Composite;
    return {};
}

// A to-do without "done" reads as not done, while one without "id" or "text" is an error.
json::Status json_read(json::Deserializer& de, AssetTodoItem& out) {
    return json::read_struct(de, "AssetTodoItem",
                             {
                                 json::field("id", out.id),
                                 json::field("text", out.text),
                                 json::field_default("done", out.done),
                             });
}

// The order listed here is also the order of places in the array form, so a field inserted in the
// middle shifts every later one.
json::Status json_read(json::Deserializer& de, AssetMetadata& out) {
    // is_trashed, meta and note may be absent from an object but hold their place
    // (null) in the array form; only todos may be left off the end of an array.
    return json::read_struct(de, "AssetMetadata",
                             {
                                 json::field("id", out.id),
                                 json::field("asset_type", out.asset_type),
                                 json::field("source", out.source),
                                 json::field("path", out.path),
                                 json::field("title", out.title),
                                 json::field("is_trashed", out.is_trashed),
                                 json::field("kind", out.kind),
                                 json::field("created_at", out.created_at),
                                 json::field("updated_at", out.updated_at),
                                 json::field("meta", out.meta),
                                 json::field("note", out.note),
                                 json::field_default("todos", out.todos),
                             });
}

json::Status json_read(json::Deserializer& de, ProjectAssets& out) {
    return json::read_struct(de, "ProjectAssets", {json::field("assets", out.assets)});
}

Result<AssetMetadata> AssetMetadata::from_json(std::string_view text) { return json::from_text<AssetMetadata>(text); }

Result<AssetMetadata> AssetMetadata::from_value(json::Value value) {
    return json::from_value<AssetMetadata>(std::move(value));
}

Result<std::map<std::string, AssetMetadata>> AssetMetadata::map_from_json(std::string_view text) {
    return json::from_text<std::map<std::string, AssetMetadata>>(text);
}

Result<std::map<std::string, AssetMetadata>> AssetMetadata::map_from_value(json::Value value) {
    return json::from_value<std::map<std::string, AssetMetadata>>(std::move(value));
}

Result<ProjectAssets> ProjectAssets::from_json(std::string_view text) { return json::from_text<ProjectAssets>(text); }

Result<ProjectAssets> ProjectAssets::from_value(json::Value value) {
    return json::from_value<ProjectAssets>(std::move(value));
}

json::Value AssetTodoItem::to_value() const { return {{"id", id}, {"text", text}, {"done", done}}; }

json::Value AssetMetadata::to_value() const {
    auto value = json::Value::object();
    append_new_member(value, "id", id);
    append_new_member(value, "asset_type", asset_type);
    append_new_member(value, "source", source);
    append_new_member(value, "path", path);
    append_new_member(value, "title", title);
    // An absent flag is written as null and not as false, so unset and false stay apart in the
    // file.
    append_new_member(value, "is_trashed", is_trashed ? json::Value(*is_trashed) : json::Value(nullptr));
    append_new_member(value, "kind", std::string(to_string(kind)));
    append_new_member(value, "created_at", created_at);
    append_new_member(value, "updated_at", updated_at);
    // An absent meta and a meta holding JSON null both come out as null; the written form does not
    // tell them apart.
    append_new_member(value, "meta", meta ? *meta : json::Value(nullptr));
    append_new_member(value, "note", note ? *note : json::Value(nullptr));
    // An empty list is still written, as []; only an absent one leaves the member out.
    if (todos) {
        auto list = json::Value::array();
        for (const auto& item : *todos) list.push_back(item.to_value());
        append_new_member(value, "todos", std::move(list));
    }
    return value;
}

std::string AssetMetadata::to_json() const { return json::to_pretty(to_value()); }

std::string AssetMetadata::to_compact_json() const { return json::to_compact(to_value()); }

json::Value ProjectAssets::to_value() const {
    auto map = json::Value::object();
    // The keys come from a std::map, so they are unique, as append_new_member requires, and
    // sorted. A key is written as it stands, without comparing it to the record's own id.
    for (const auto& [key, record] : assets) append_new_member(map, key, record.to_value());
    auto value = json::Value::object();
    append_new_member(value, "assets", std::move(map));
    return value;
}

std::string ProjectAssets::to_json() const { return json::to_pretty(to_value()); }

std::string ProjectAssets::to_compact_json() const { return json::to_compact(to_value()); }

}  // namespace types
