// Adding a node to a bind: a new virtual node after the last child of its parent, pointing at
// an existing asset or at a new asset with an empty node file. All files go through the broker.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "broker/broker.hpp"
#include "json/value_fwd.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"
#include "util/result.hpp"

namespace commands::project::nodes {

struct AddNodeRequest {
    std::string title;                     // of a new asset
    std::string node_type;                 // asset type of a new asset
    std::optional<std::string> parent_id;  // "root" when absent
    std::optional<std::string> bind_id;    // required
    std::optional<std::string> asset_id;   // an existing asset; a new one when absent
};

struct AddedNode {
    std::string vnode_id;
    std::string asset_id;
    types::ProjectBind updated_bind;
    types::AssetMetadata new_asset;

    // {"vnode_id", "asset_id", "updated_bind", "new_asset"}.
    json::Value to_value() const;
};

// The body after the write guard. A parent that is neither "root" nor a node of the bind is
// refused before anything is written; a failure after a write removes the new asset record and
// node file again, so a failed call leaves the project as it found it. A failed bind save puts
// the bind read before back first, and keeps the new files when it cannot. The bind's lock
// (of the project at `project_folder`) is held from loading the bind to saving it.
Result<AddedNode> add_node(const AddNodeRequest& request, const broker::BrokerState& broker,
                           std::string_view project_folder);

}  // namespace commands::project::nodes
