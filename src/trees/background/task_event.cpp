/*
 * Turns a task event into its JSON message by visiting the variant, with one overload for each
 * kind of event.
 */
#include "background/task_event.hpp"

#include <charconv>
#include <cmath>

namespace background {
namespace {

// The double whose shortest form is the float's shortest form, so 0.1F is written 0.1.
json::Value float_value(float value) {
    // JSON has no notation for infinity or NaN, so both become null.
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // A plain cast would widen 0.1F to about 0.10000000149; going through the text "0.1" gives the
    // double 0.1. to_chars writes no terminator, so its end pointer bounds the parse.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double widened = 0.0;
    std::from_chars(text, end, widened);
    return widened;
}

json::Value tagged(std::string_view type, json::Value payload) {
    json::Value out = json::Value::object();
    out["type"] = type;
    out["payload"] = std::move(payload);
    return out;
}

// std::visit needs an overload for every alternative, so a new event kind does not compile until
// it is handled here.
struct Writer {
    json::Value operator()(const task_event::Started& e) const {
        return tagged("Started", {{"task_id", e.task_id}, {"name", e.name}});
    }
    json::Value operator()(const task_event::Progress& e) const {
        return tagged("Progress", {{"progress", float_value(e.progress)}, {"message", e.message}});
    }
    json::Value operator()(const task_event::Data& e) const { return tagged("Data", {{"data", e.data}}); }
    json::Value operator()(const task_event::Success& e) const { return tagged("Success", {{"message", e.message}}); }
    json::Value operator()(const task_event::Error& e) const { return tagged("Error", {{"message", e.message}}); }
    json::Value operator()(const task_event::Cancelled&) const { return {{"type", "Cancelled"}}; }
};

}  // namespace

json::Value to_json(const TaskEvent& event) { return std::visit(Writer{}, event); }

}  // namespace background
