/*
 * Writes a definition as one JSON object by appending to a single string, with each name passing
 * through append_string for its quotes and escapes.
 */
#include "ostrel_fsm/definition.hpp"

#include "ostrel_fsm/json_text.hpp"

namespace ostrel_fsm {

std::string FsmDefinition::to_json() const {
    using json_text::append_string;
    std::string out;
    // Only a first guess at the size: 2 states and 3 transitions reserve 64 + 32 + 144 = 240
    // bytes, and longer names still grow the string.
    out.reserve(64 + 16 * states.size() + 48 * transitions.size());
    out += "{\"id\":";
    append_string(out, id);
    out += ",\"initial\":";
    append_string(out, initial);
    out += ",\"states\":[";
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (i > 0) out += ',';
        append_string(out, states[i]);
    }
    out += "],\"transitions\":[";
    for (std::size_t i = 0; i < transitions.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"from\":";
        append_string(out, transitions[i].from);
        out += ",\"event\":";
        append_string(out, transitions[i].event);
        out += ",\"to\":";
        append_string(out, transitions[i].to);
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace ostrel_fsm
