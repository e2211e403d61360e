// The dispatcher's ordered lanes: the calls of one key run one after another, in the order
// they arrived, so that calls sent back to back reach an ordered queue (the machines' event
// queue, one node's writes) in that order. Calls of different keys run side by side. A call
// is given a function that hands the lane on before it ends (see the dispatcher).
//   CallLanes::Call call = [](const CallLanes::Leave& leave) { ... };
//   if (lanes.enter("node ch1", call)) {            // the lane was idle: run it here
//       call(leave);
//       while (auto next = lanes.next("node ch1")) (*next)(leave);
//   }                                               // otherwise it waits in the lane
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace app {

class CallLanes {
public:
    // Called by a running call to let the lane go on without it.
    using Leave = std::function<void()>;
    using Call = std::function<void(const Leave& leave)>;

    // True when the key's lane was idle: the caller now runs the lane, `call` first. Otherwise
    // `call` is moved to the end of the lane.
    bool enter(const std::string& key, Call& call);
    // The lane's next call; none when it is empty, which leaves the lane idle.
    std::optional<Call> next(const std::string& key);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Call>> running_;  // the lanes that run, with their waiting calls
};

}  // namespace app
