// The reply of a command whose work answers nothing: null, or the work's error text.
#pragma once
#include <utility>

#include "json/value.hpp"
#include "util/result.hpp"

namespace ipc {

inline Result<json::Value> null_reply(Result<void> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value();
}

}  // namespace ipc
