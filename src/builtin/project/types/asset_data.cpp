#include "builtin/project/types/asset_data.hpp"

#include "builtin/project/types/write.hpp"

namespace builtin::project::types {

nlohmann::ordered_json GetAssetDataResponse::to_value() const {
    auto bytes = nlohmann::ordered_json::array();
    for (const auto byte : data) bytes.push_back(static_cast<std::uint64_t>(byte));
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["mime_type"] = mime_type;
    value["data"] = std::move(bytes);
    value["total_size"] = total_size ? nlohmann::ordered_json(*total_size) : nlohmann::ordered_json(nullptr);
    return value;
}

std::string GetAssetDataResponse::to_compact_json() const { return write_compact(to_value()); }

}  // namespace builtin::project::types
