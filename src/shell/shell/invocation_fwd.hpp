// The IPC call by declaration only, for headers that hand calls on.
#pragma once
#include <functional>

namespace shell {

struct Invocation;

// The application's command handler: takes the invocation (moving it out) and
// answers true, or leaves it untouched and answers false for an unknown name.
using InvokeHandler = std::function<bool(Invocation&)>;

}  // namespace shell
