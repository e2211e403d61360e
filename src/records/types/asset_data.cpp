/*
 * Reads requests for an asset's payload and writes the answers. The kind of request is adjacently
 * tagged, so its reader hands three callbacks to json::read_adjacently_tagged: one settles a
 * variant without content, one checks content that was held back, and one reads the content. They
 * share `out`, and the variant read ends up in it. Answers are only written, with their bytes as
 * an array of numbers.
 */
#include "types/asset_data.hpp"

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace types {

namespace {

// A variant's number is its place in this table and is compared with the constants below, so both
// lists must keep the same order: "Partial" is at 2, as PARTIAL is.
constexpr std::string_view REQUEST_TYPE_NAMES[] = {"Full", "Preview", "Partial", "SubPath"};
enum RequestTypeIndex : std::size_t { FULL, PREVIEW, PARTIAL, SUB_PATH };

// The content of Full and Preview: null only.
class UnitContentVisitor final : public json::Visitor {
public:
    // Keeps a view and no copy; the names passed in are literals from REQUEST_TYPE_NAMES, which
    // outlive the visitor.
    explicit UnitContentVisitor(std::string_view variant) : variant_(variant) {}
    std::string expecting() const override { return "unit variant AssetRequestType::" + std::string(variant_); }
    json::Status visit_null() override { return {}; }

private:
    std::string_view variant_;
};

}  // namespace

json::Status json_read(json::Deserializer& de, AssetRequestType& out) {
    json::AdjacentlyTagged tagging;
    tagging.enum_name = "AssetRequestType";
    tagging.tag = "type";
    tagging.content = "params";
    tagging.variants = REQUEST_TYPE_NAMES;
    // Asked only when the content is absent: a unit variant is then complete.
    tagging.is_unit = [&out](std::size_t variant) {
        // {"type": "Full"} is complete as it stands, while {"type": "Partial"} gets false, since
        // its offset and length cannot be left out.
        if (variant == FULL)
            out.value = AssetRequestType::Full{};
        else if (variant == PREVIEW)
            out.value = AssetRequestType::Preview{};
        else
            return false;
        return true;
    };
    // Full and Preview take null or nothing, whichever member comes first (a held {}
    // would otherwise pass as a unit).
    tagging.read_held = [&tagging](std::size_t variant, json::Value&& held) -> json::Status {
        // With {"params": {}, "type": "Full"} the held {} is refused here; a held null goes on to
        // read_content like content read directly.
        if ((variant == FULL || variant == PREVIEW) && !held.is_null())
            return json::fail(json::invalid_type(
                json::describe(held), "unit variant AssetRequestType::" + std::string(REQUEST_TYPE_NAMES[variant])));
        json::ValueDeserializer d(held, json::ValueDeserializer::Mode::Held);
        return tagging.read_content(variant, d);
    };
    tagging.read_content = [&out](std::size_t variant, json::Deserializer& d) -> json::Status {
        switch (variant) {
            case FULL:
            case PREVIEW: {
                UnitContentVisitor visitor(REQUEST_TYPE_NAMES[variant]);
                if (auto s = d.deserialize_unit(visitor); !s) return s;
                if (variant == FULL)
                    out.value = AssetRequestType::Full{};
                else
                    out.value = AssetRequestType::Preview{};
                return {};
            }
            case PARTIAL: {
                // An object only: the array form of a struct is refused here.
                AssetRequestType::Partial partial;
                // `out` changes only after both numbers were read. {"offset": 4, "length": 16}
                // asks for bytes 4 to 19; whether the payload reaches that far is not checked
                // here.
                auto s = json::read_fields(
                    d, "struct variant AssetRequestType::Partial",
                    {json::field("offset", partial.offset), json::field("length", partial.length)}, false);
                if (!s) return s;
                out.value = partial;
                return {};
            }
            // Takes SUB_PATH, whose content is a bare value and no object: {"type": "SubPath",
            // "params": "a/b.txt"}. A name added to the table would land here too until it gets a
            // case.
            default: {
                AssetRequestType::SubPath sub_path;
                if (auto s = json::read(d, sub_path.path); !s) return s;
                out.value = std::move(sub_path);
                return {};
            }
        }
    };
    return json::read_adjacently_tagged(de, tagging);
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
    // Each byte becomes a number of its own, so the bytes 00 and FF are written as [0,255].
    for (const auto byte : data) bytes.push_back(static_cast<std::uint64_t>(byte));
    json::Value value = json::Value::object();
    value["mime_type"] = mime_type;
    value["data"] = std::move(bytes);
    // The member is present even without a size, as null.
    value["total_size"] = total_size ? json::Value(*total_size) : json::Value(nullptr);
    return value;
}

std::string GetAssetDataResponse::to_compact_json() const { return json::to_compact(to_value()); }

}  // namespace types
