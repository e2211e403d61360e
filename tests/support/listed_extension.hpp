// An extension for registry tests: declares the keys it is given and registers the given
// factories, in order.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "extensions/registry.hpp"

namespace test_support {

class ListedExtension final : public extensions::Extension {
public:
    using Factories = std::vector<std::pair<states::types::StateKey, extensions::BehaviorFactory>>;

    ListedExtension(std::string id, std::vector<states::types::StateKey> declared, Factories factories)
        : id_(std::move(id)), declared_(std::move(declared)), factories_(std::move(factories)) {}
    std::string id() const override { return id_; }
    std::vector<states::types::StateKey> registered_states() const override { return declared_; }
    void register_behaviors(extensions::ExtensionRegistry& registry, shell::AppHandle&) override {
        for (const auto& [key, factory] : factories_) registry.register_behavior(key, factory);
    }

private:
    std::string id_;
    std::vector<states::types::StateKey> declared_;
    Factories factories_;
};

}  // namespace test_support
