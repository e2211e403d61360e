#include "commands/project/nodes/add_node.hpp"

#include <fmt/format.h>

#include "assets/asset_capability_catalog.hpp"
#include "binds/bind_tree.hpp"
#include "binds/binds.hpp"
#include "binds/reorder.hpp"
#include "commands/project/binds/bind_lock.hpp"
#include "model/vrt_ir.hpp"
#include "project_files/layout.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace layout = project_files::layout;

namespace commands::project::nodes {
namespace {

namespace vrt_ir = model::vrt_ir;

Result<types::AssetMetadata> existing_asset(const std::string& asset_id, const broker::BrokerState& broker) {
    auto text = broker::send_and_await(broker, broker::query::LoadAssets{});
    if (!text) return err(text.error());
    auto assets = types::ProjectAssets::from_json(*text);
    if (!assets) return err(assets.error());
    auto it = assets->assets.find(asset_id);
    if (it == assets->assets.end()) return err(fmt::format("Existing asset {} not found", asset_id));
    return it->second;
}

Result<types::AssetMetadata> new_asset(const AddNodeRequest& request) {
    auto kind = ::assets::capability_catalog::kind_for(request.node_type);
    if (!kind) return err(kind.error());
    types::AssetMetadata asset;
    asset.id = util::new_uuid_v7_text();
    asset.asset_type = request.node_type;
    asset.source = "relative";
    asset.path = fmt::format("{}/{}.json", layout::NODES, asset.id);
    asset.title = request.title;
    asset.is_trashed = false;
    asset.kind = *kind;
    asset.created_at = util::rfc3339_utc_now();
    asset.updated_at = asset.created_at;
    if (request.node_type == "toc" || request.node_type == "hierarchy")
        asset.meta = json::Value{{"subtype", "chapter"}};
    return asset;
}

// One empty paragraph with an id of its own.
json::Value empty_document() {
    vrt_ir::node::Root root;
    root.elements.push_back(vrt_ir::VrtIrElement::create(vrt_ir::node::Paragraph{}));
    return vrt_ir::VrtIrNode(std::move(root)).to_json_value();
}

// Whether the bind on disk is `previous` again: left alone by the failed save, or written back.
bool bind_restored(const broker::BrokerState& broker, const std::string& bind_id, const std::string& previous) {
    auto on_disk = broker::send_and_await(broker, broker::query::LoadBind{{}, bind_id});
    if (on_disk && *on_disk == previous) return true;
    return broker::send_and_await(broker, broker::query::SaveBind{{}, bind_id, previous}).has_value();
}

}  // namespace

json::Value AddedNode::to_value() const {
    json::Value out = json::Value::object();
    out["vnode_id"] = vnode_id;
    out["asset_id"] = asset_id;
    out["updated_bind"] = updated_bind.to_value();
    out["new_asset"] = new_asset.to_value();
    return out;
}

Result<AddedNode> add_node(const AddNodeRequest& request, const broker::BrokerState& broker,
                           std::string_view project_folder) {
    AddedNode added;
    added.vnode_id = util::new_uuid_v7_text();
    const bool makes_asset = !request.asset_id;
    auto asset = makes_asset ? new_asset(request) : existing_asset(*request.asset_id, broker);
    if (!asset) return err(asset.error());
    added.asset_id = asset->id;
    added.new_asset = std::move(*asset);
    if (!request.bind_id) return err("bind_id is required");

    binds::BindLock lock(project_folder, *request.bind_id);
    auto bind_text = broker::send_and_await(broker, broker::query::LoadBind{{}, *request.bind_id});
    if (!bind_text) return err(bind_text.error());
    auto bind = types::ProjectBind::from_json(*bind_text);
    if (!bind) return err(::binds::in_bind_file(bind.error(), *request.bind_id));

    const std::string parent(request.parent_id.value_or(std::string(types::ROOT_PARENT)));
    // An edge under a parent the bind does not hold is never reached by the binder or an export.
    if (parent != types::ROOT_PARENT && !bind->nodes.contains(parent))
        return err(fmt::format("Parent node {} not found in bind {}", parent, *request.bind_id));
    bind->nodes[added.vnode_id] = types::VirtualNode{added.vnode_id, added.asset_id, "primary", "wip"};
    ::binds::append_child_edge(*bind, parent, added.vnode_id);
    ::binds::recalculate_primary_asset_ids(*bind);

    // A failed step takes back the files this call made: left behind, they would be an orphan
    // record and a node file no bind shows. The id is new, so nothing else is touched.
    auto undo = [&](std::string error) -> Result<AddedNode> {
        if (makes_asset) (void)broker::send_and_await(broker, broker::query::DiscardNewAsset{{}, added.asset_id});
        return err(std::move(error));
    };
    if (makes_asset) {
        auto saved =
            broker::send_and_await(broker, broker::query::SaveAsset{{}, added.asset_id, added.new_asset.to_json()});
        if (!saved) return undo(saved.error());
        auto node = broker::send_and_await(broker, broker::query::SaveNode{{}, added.asset_id, empty_document()});
        if (!node) return undo(node.error());
    }
    auto saved_bind = broker::send_and_await(broker, broker::query::SaveBind{{}, *request.bind_id, bind->to_json()});
    if (!saved_bind) {
        // A save that failed after its rename (the folder sync) has put the new bind in place.
        // Until the old one stands again the new files stay: a node no bind shows is far better
        // than a bind naming a node that is gone.
        if (!bind_restored(broker, *request.bind_id, *bind_text)) return err(saved_bind.error());
        return undo(saved_bind.error());
    }
    added.updated_bind = std::move(*bind);
    return added;
}

}  // namespace commands::project::nodes
