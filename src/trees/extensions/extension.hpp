// An extension: a bundle of behaviour-tree factories, each for one state of one machine.
#pragma once
#include <string>
#include <vector>

#include "json/value_fwd.hpp"
#include "states/types/state_key.hpp"

namespace shell {
class AppHandle;
}

namespace extensions {

class ExtensionRegistry;

struct ExtensionInfo {
    std::string id;
    std::string display_name;
    std::vector<states::types::StateKey> registered_states;

    bool operator==(const ExtensionInfo&) const = default;
};

// {"id":…,"display_name":…,"registered_states":[{"fsm":…,"state":…},…]}
json::Value to_json(const ExtensionInfo& info);
// {"fsm":"Editor","state":"Text"}
json::Value state_key_json(const states::types::StateKey& key);

class Extension {
public:
    virtual ~Extension() = default;

    virtual std::string id() const = 0;
    // The implementing type's own name, after the last "::" of its qualified name.
    virtual std::string display_name() const;
    // What the extension says it registers; shown to the UI, never used to fill the registry.
    virtual std::vector<states::types::StateKey> registered_states() const = 0;
    // Adds the extension's factories ("register" in the extension's own terms).
    virtual void register_behaviors(ExtensionRegistry& registry, shell::AppHandle& app) = 0;
    virtual ExtensionInfo info() const;
};

// The part of a qualified type name after its last "::" (all of it without one).
std::string last_name_segment(std::string_view qualified);

}  // namespace extensions
