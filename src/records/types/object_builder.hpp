// Building the records' JSON objects without the ordered object's quadratic insertion.
#pragma once
#include <string>
#include <utility>

#include "json/value.hpp"

namespace types {

// Appends a member whose key the caller knows to be new. The ordered object's own
// insertion searches every earlier key, which makes large maps quadratic to build.
inline void append_new_member(json::Value& object, std::string key, json::Value value) {
    auto& members = static_cast<json::Value::object_t::Container&>(object.get_ref<json::Value::object_t&>());
    members.emplace_back(std::move(key), std::move(value));
}

}  // namespace types
