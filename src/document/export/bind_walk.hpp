// The walk of a bind that an export takes. It sits below the broker because both the broker's
// export request and the export runner, which that request calls, walk binds with it; the
// broker inherits it, so its callers name it ZarnBroker::traverse.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "types/bind.hpp"
#include "util/result.hpp"

namespace broker {

struct BindTraversal {
    // Appends the ids of the nodes below `parent_id` that an export of the states in
    // `include_set` takes: pre-order, siblings by rank; an "exclude" node hides its subtree
    // unless "exclude" is included, any other node not taken still has its children walked.
    // A node reached a second time (a cycle in a hand-edited bind) is an error.
    static Result<void> traverse(const types::ProjectBind& bind, std::string_view parent_id,
                                 const std::set<std::string>& include_set, std::vector<std::string>& output);
};

}  // namespace broker
