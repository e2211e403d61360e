// The messages of a background job on its channel: {"type": variant, "payload": {…}}, and
// {"type":"Cancelled"} without payload.
#pragma once
#include <string>
#include <variant>

#include "json/value.hpp"

namespace background {

namespace task_event {
struct Started {
    std::string task_id;
    std::string name;
};
struct Progress {
    float progress = 0.0F;  // written in its shortest 32-bit form; not finite: null
    std::string message;
};
struct Data {
    json::Value data;
};
struct Success {
    std::string message;
};
struct Error {
    std::string message;
};
struct Cancelled {};
}  // namespace task_event

using TaskEvent = std::variant<task_event::Started, task_event::Progress, task_event::Data, task_event::Success,
                               task_event::Error, task_event::Cancelled>;

json::Value to_json(const TaskEvent& event);

}  // namespace background
