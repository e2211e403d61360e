/*
 * Describes extensions as data: a display name taken from the concrete C++ type is joined with the
 * id and the declared states, and the result can be turned into JSON.
 */
#include "extensions/extension.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "json/value.hpp"

namespace extensions {

std::string last_name_segment(std::string_view qualified) {
    auto cut = qualified.rfind("::");
    // For "a::Foo" the separator is found at 1, so the text from index 3 on, "Foo", is kept.
    return std::string(cut == std::string_view::npos ? qualified : qualified.substr(cut + 2));
}

std::string Extension::display_name() const {
    // The class is polymorphic, so this names the derived type and not Extension itself.
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence the release through free; if it fails,
    // the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    return last_name_segment(status == 0 && demangled ? demangled.get() : mangled);
}

ExtensionInfo Extension::info() const { return {id(), display_name(), registered_states()}; }

json::Value state_key_json(const states::types::StateKey& key) {
    json::Value out = json::Value::object();
    out["fsm"] = states::types::variant_name(key);
    out["state"] = states::types::state_name(key);
    return out;
}

json::Value to_json(const ExtensionInfo& info) {
    json::Value states = json::Value::array();
    for (const auto& key : info.registered_states) states.push_back(state_key_json(key));
    json::Value out = json::Value::object();
    out["id"] = info.id;
    out["display_name"] = info.display_name;
    out["registered_states"] = std::move(states);
    return out;
}

}  // namespace extensions
