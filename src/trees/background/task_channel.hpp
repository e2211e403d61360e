// The channel a caller hands to a background job: each send delivers one JSON message (a task
// event) to the UI. A failed send is ignored by every sender.
#pragma once
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace background {

class TaskChannel {
public:
    virtual ~TaskChannel() = default;
    virtual Result<void> send(const json::Value& message) = 0;
};

}  // namespace background
