/*
 * Reads requests for asset data from JSON and writes the responses. The request type is adjacently
 * tagged, as in {"type": "Partial", "params": {"offset": 0, "length": 16}}: one member names the
 * variant, the other holds its content. The generic reader gets a spec with two callbacks, one for
 * absent and one for present content, and the one that recognises the variant stores it in the
 * output.
 */
#include "builtin/project/types/asset_data.hpp"

#include "json/read.hpp"
#include "json/write.hpp"

namespace builtin::project::types {

namespace {

// The order must match RequestTypeIndex, because the callbacks receive a position in this array:
// "Partial" is at 2, which is kPartial. A name added to only one of the two would select the wrong
// variant.
constexpr std::string_view kRequestTypeNames[] = {"Full", "Preview", "Partial", "SubPath"};
enum RequestTypeIndex : std::size_t { kFull, kPreview, kPartial, kSubPath };

// The content of Full and Preview: null only.
class UnitContentVisitor final : public json::Visitor {
public:
    explicit UnitContentVisitor(std::string_view variant) : variant_(variant) {}
    std::string expecting() const override { return "unit variant AssetRequestType::" + std::string(variant_); }
    json::Status visit_null() override { return {}; }

private:
    // A view, not a copy; the caller passes an entry of kRequestTypeNames, which lives as long as
    // the program.
    std::string_view variant_;
};

// The content of Partial: an object only, {"offset": u64, "length": u32}.
class PartialContentVisitor final : public json::Visitor {
public:
    explicit PartialContentVisitor(AssetRequestType::Partial& out) : out_(out) {}
    std::string expecting() const override { return "struct variant AssetRequestType::Partial"; }

    json::Status visit_map(json::MapAccess& map) override {
        // Flags are needed because 0 is a valid offset and length, so the values cannot show
        // whether a member was present. With {"offset": 0} the loop ends with only has_offset set,
        // and "length" is reported missing.
        bool has_offset = false;
        bool has_length = false;
        for (;;) {
            auto key = map.next_key();
            // Two levels: an error means the key could not be read, while an empty key means the
            // object has ended.
            if (!key) return json::fail(std::move(key.error()));
            if (!*key) break;
            // A repeated member fails before its second value is read. The value of an unknown
            // member must still be skipped, or the reader would not be at the next key.
            if (**key == "offset") {
                if (has_offset) return json::fail(json::duplicate_field("offset"));
                if (auto s = map.next_value([this](json::Deserializer& d) { return json::read(d, out_.offset); }); !s)
                    return s;
                has_offset = true;
            } else if (**key == "length") {
                if (has_length) return json::fail(json::duplicate_field("length"));
                if (auto s = map.next_value([this](json::Deserializer& d) { return json::read(d, out_.length); }); !s)
                    return s;
                has_length = true;
            } else if (auto s = map.skip_value(); !s) {
                return s;
            }
        }
        if (!has_offset) return json::fail(json::missing_field("offset"));
        if (!has_length) return json::fail(json::missing_field("length"));
        return {};
    }

private:
    AssetRequestType::Partial& out_;
};

}  // namespace

json::Status json_read(json::Deserializer& de, AssetRequestType& out) {
    json::AdjacentlyTagged spec;
    spec.enum_name = "AssetRequestType";
    spec.tag = "type";
    spec.content = "params";
    spec.variants = kRequestTypeNames;
    // Asked only when the content is absent: a unit variant is then complete.
    spec.is_unit = [&out](std::size_t variant) {
        // Partial and SubPath answer false, since they are not complete without content.
        if (variant == kFull) out.value = AssetRequestType::Full{};
        else if (variant == kPreview) out.value = AssetRequestType::Preview{};
        else return false;
        return true;
    };
    spec.read_content = [&out](std::size_t variant, json::Deserializer& d) -> json::Status {
        switch (variant) {
            case kFull:
            case kPreview: {
                UnitContentVisitor visitor(kRequestTypeNames[variant]);
                // Accepts an explicit null, so {"type": "Full", "params": null} reads the same as
                // leaving "params" out.
                if (auto s = d.deserialize_unit(visitor); !s) return s;
                if (variant == kFull) out.value = AssetRequestType::Full{};
                else out.value = AssetRequestType::Preview{};
                return {};
            }
            case kPartial: {
                // Filled locally and stored only after the whole object has been read, so a
                // failure halfway leaves no half-read range in the output.
                AssetRequestType::Partial partial;
                PartialContentVisitor visitor(partial);
                if (auto s = d.deserialize_map(visitor); !s) return s;
                out.value = partial;
                return {};
            }
            // SubPath, the one index left. Its content is read straight into the path, not from an
            // object with a member for it.
            default: {
                AssetRequestType::SubPath sub_path;
                if (auto s = json::read(d, sub_path.path); !s) return s;
                out.value = std::move(sub_path);
                return {};
            }
        }
    };
    return json::read_adjacently_tagged(de, spec);
}

json::Status json_read(json::Deserializer& de, GetAssetDataRequest& out) {
    return json::read_struct(de, "GetAssetDataRequest",
                             {
                                 json::field("asset_id", out.asset_id),
                                 json::field("request_type", out.request_type),
                             });
}

Result<GetAssetDataRequest> GetAssetDataRequest::from_json(std::string_view text) {
    return json::from_text<GetAssetDataRequest>(text);
}

Result<GetAssetDataRequest> GetAssetDataRequest::from_value(json::Value value) {
    return json::from_value<GetAssetDataRequest>(std::move(value));
}

json::Value GetAssetDataResponse::to_value() const {
    auto bytes = json::Value::array();
    // The data is written as an array of numbers, not as text: the bytes 0x0A and 0x41 become [10,
    // 65].
    for (const auto byte : data) bytes.push_back(static_cast<std::uint64_t>(byte));
    json::Value value = json::Value::object();
    value["mime_type"] = mime_type;
    value["data"] = std::move(bytes);
    // The member is present even when the size is not known; it is then null.
    value["total_size"] = total_size ? json::Value(*total_size) : json::Value(nullptr);
    return value;
}

std::string GetAssetDataResponse::to_compact_json() const { return json::to_compact(to_value()); }

}  // namespace builtin::project::types
