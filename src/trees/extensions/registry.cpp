/*
 * Collects tree factories by machine state for lookup and inspection. The loader works through the
 * extensions in turn, so when two register the same state the later factory wins, though both
 * extensions stay in the info list.
 */
#include "extensions/registry.hpp"

namespace extensions {

void ExtensionRegistry::register_behavior(const states::types::StateKey& key, BehaviorFactory factory) {
    behaviours_.insert_or_assign(key, std::move(factory));
}

const BehaviorFactory* ExtensionRegistry::find_behavior(const states::types::StateKey& key) const {
    auto it = behaviours_.find(key);
    return it == behaviours_.end() ? nullptr : &it->second;
}

std::unordered_map<states::types::StateKey, behavior_tree::core::NodeSnapshot> ExtensionRegistry::inspect_all_behaviors(
    shell::AppHandle& app) const {
    std::unordered_map<states::types::StateKey, behavior_tree::core::NodeSnapshot> out;
    // The factory must return a node, since the result is used unchecked; the tree is destroyed
    // once its snapshot is taken.
    for (const auto& [key, factory] : behaviours_) out.emplace(key, factory(app)->snapshot());
    return out;
}

// The extensions are owned here and destroyed when the build is over, so a factory must not keep a
// reference to the one that registered it.
ExtensionRegistry ExtensionLoader::build_registry(std::vector<std::unique_ptr<Extension>> extensions,
                                                  shell::AppHandle& app) {
    ExtensionRegistry registry;
    for (auto& extension : extensions) {
        registry.extensions_.push_back(extension->info());
        extension->register_behaviors(registry, app);
    }
    return registry;
}

}  // namespace extensions
