// The requests for an asset's payload and the payloads they answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace types {

// Which part of an asset's payload a request wants. Read from the adjacently
// tagged form {"type": name, "params": content}; never written.
struct AssetRequestType {
    struct Full {
        bool operator==(const Full&) const = default;
    };
    struct Preview {
        bool operator==(const Preview&) const = default;
    };
    // `length` bytes from byte `offset` on.
    struct Partial {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        bool operator==(const Partial&) const = default;
    };
    // One entry inside an archive-like payload.
    struct SubPath {
        std::string path;
        bool operator==(const SubPath&) const = default;
    };

    std::variant<Full, Preview, Partial, SubPath> value;

    bool operator==(const AssetRequestType&) const = default;
};

// The request of an asset's payload, the `request` argument of the asset data command.
struct GetAssetDataRequest {
    std::string asset_id;
    AssetRequestType request_type;

    // Errors carry " at line L column C".
    static Result<GetAssetDataRequest> from_json(std::string_view text);
    // Errors carry no position.
    static Result<GetAssetDataRequest> from_value(json::Value value);

    bool operator==(const GetAssetDataRequest&) const = default;
};

// The answer to a request: the bytes, their type and, for a slice, the full size.
struct GetAssetDataResponse {
    std::string mime_type;
    std::vector<std::uint8_t> data;
    std::optional<std::uint64_t> total_size;

    // {"mime_type":…,"data":[…],"total_size":…}
    std::string to_compact_json() const;
    json::Value to_value() const;

    bool operator==(const GetAssetDataResponse&) const = default;
};

// The typed readings, for arguments that embed a request.
json::Status json_read(json::Deserializer& de, AssetRequestType& out);
json::Status json_read(json::Deserializer& de, GetAssetDataRequest& out);

}  // namespace types
