// The extension registry: what each loaded extension says of itself, in load order, and at
// most one tree factory per machine state. Built once at set-up, then shared read-only.
#pragma once
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "behavior_tree/core/node.hpp"
#include "extensions/extension.hpp"
#include "states/types/state_key.hpp"

namespace extensions {

// Builds a fresh tree; called concurrently (tree runs, inspections), so it must not rely on
// exclusive access to what it captures.
using BehaviorFactory = std::function<std::unique_ptr<behavior_tree::core::BehaviorNode>(shell::AppHandle& app)>;

class ExtensionRegistry {
public:
    // A factory already registered under the key is replaced.
    void register_behavior(const states::types::StateKey& key, BehaviorFactory factory);
    // Null when no factory is registered for the key.
    const BehaviorFactory* find_behavior(const states::types::StateKey& key) const;
    // One freshly built, never started tree per factory, as its snapshot.
    std::unordered_map<states::types::StateKey, behavior_tree::core::NodeSnapshot> inspect_all_behaviors(
        shell::AppHandle& app) const;

    const std::vector<ExtensionInfo>& extensions() const { return extensions_; }

private:
    friend struct ExtensionLoader;
    std::vector<ExtensionInfo> extensions_;
    std::unordered_map<states::types::StateKey, BehaviorFactory> behaviours_;
};

struct ExtensionLoader {
    // Each extension in list order: its info is recorded, then it registers its factories.
    static ExtensionRegistry build_registry(std::vector<std::unique_ptr<Extension>> extensions, shell::AppHandle& app);
};

}  // namespace extensions
