// ov-fsm: the five application machines, driven by one JSON object per line on stdin:
//   {"start": ID}                              start a machine
//   {"stop": ID, "source": S}                  stop it
//   {"send": ID, "event": E, "source": S}      send it an event text
//   {"state": ID}  {"telemetry": ID}           its state text, its telemetry line
//   {"budget": ID}                             {"exceeded": …, "elapsed_secs": …}
//   {"definition": ID}                         its definition's JSON text, as a JSON string
//   {"rebuild": ID}                            a new, unstarted machine in its place
//   {"key": TEXT}                              a state key: {"text": …, "json": {…}}
//   {"wait_ms": N}                             pause
// A missing source reads "unknown". Each directive prints one line, {"ok": VALUE} or
// {"err": TEXT}; before it, each trace event the directive caused prints as
// {"trace": VARIANT, "fields": {…}}, an absent event as null.
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "json/value.hpp"
#include "ostrel_fsm/interpreter.hpp"
#include "ostrel_fsm/trace.hpp"
#include "states/machines/app_lifecycle_machine.hpp"
#include "states/machines/auto_export_machine.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/project_io_machine.hpp"
#include "states/machines/ui_panel_machine.hpp"
#include "states/types/state_key.hpp"

namespace {

using json::Value;
using ostrel_fsm::AnyInterpreter;

void print_line(const Value& line) {
    const std::string text = line.dump(-1, ' ', false, Value::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Value ok(Value value) { return Value{{"ok", std::move(value)}}; }
Value err(std::string text) { return Value{{"err", std::move(text)}}; }

void print_trace(const ostrel_fsm::FsmLifecycleEvent& event) {
    Value fields = Value::object();
    for (const auto& [name, value] : ostrel_fsm::trace_fields(event))
        fields[std::string(name)] = value ? Value(std::string(*value)) : Value(nullptr);
    print_line(Value{{"trace", std::string(ostrel_fsm::variant_name(event))}, {"fields", std::move(fields)}});
}

const std::map<std::string, std::function<AnyInterpreter()>>& builders() {
    using namespace states::machines;
    static const std::map<std::string, std::function<AnyInterpreter()>> table{
        {"app", [] { return AnyInterpreter(create_app_lifecycle_fsm()); }},
        {"project_io", [] { return AnyInterpreter(create_project_io_fsm()); }},
        {"ui_panel", [] { return AnyInterpreter(create_ui_panel_fsm()); }},
        {"editor", [] { return AnyInterpreter(create_editor_fsm()); }},
        {"auto_export", [] { return AnyInterpreter(create_auto_export_fsm()); }},
    };
    return table;
}

class Driver {
public:
    Driver() {
        for (const auto& [id, build] : builders()) machines_.emplace(id, build());
    }

    Value run(const Value& line) {
        if (!line.is_object()) return err("each line must be a JSON object");
        for (const char* op : {"start", "stop", "send", "state", "telemetry", "budget", "definition", "rebuild"})
            if (line.contains(op)) return on_machine(op, line);
        if (line.contains("key")) return key(line["key"]);
        if (line.contains("wait_ms")) return wait(line["wait_ms"]);
        return err("unknown directive");
    }

private:
    Value on_machine(const std::string& op, const Value& line) {
        const Value& id_value = line[op];
        if (!id_value.is_string()) return err("\"" + op + "\" must name a machine");
        const std::string id = id_value.get<std::string>();
        auto found = machines_.find(id);
        if (found == machines_.end()) return err("FSM with id '" + id + "' not found");
        AnyInterpreter& machine = found->second;
        const std::string source = text_field(line, "source").value_or("unknown");
        if (op == "start") return ok(machine.start());
        if (op == "stop") return ok(machine.stop(source));
        if (op == "send") {
            auto event = text_field(line, "event");
            if (!event) return err("\"send\" needs an \"event\" text");
            auto answer = machine.send(source, *event);
            return answer ? ok(*answer) : err(answer.error());
        }
        if (op == "state") return ok(machine.current_state());
        if (op == "telemetry") return ok(machine.telemetry());
        if (op == "budget") {
            const auto status = machine.budget_status();
            return ok(Value{{"exceeded", status.exceeded}, {"elapsed_secs", status.elapsed_secs}});
        }
        if (op == "definition") return ok(machine.definition().to_json());
        machine = builders().at(id)();  // rebuild
        return ok(machine.current_state());
    }

    static std::optional<std::string> text_field(const Value& line, const char* name) {
        auto it = line.find(name);
        if (it == line.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }

    static Value key(const Value& text) {
        if (!text.is_string()) return err("\"key\" must be a text");
        auto key = states::types::parse_state_key(text.get<std::string>());
        if (!key) return err(key.error());
        return ok(
            Value{{"text", states::types::to_string(*key)}, {"json", Value::parse(states::types::to_json(*key))}});
    }

    static Value wait(const Value& millis) {
        if (!millis.is_number_unsigned()) return err("\"wait_ms\" must be a whole number");
        std::this_thread::sleep_for(std::chrono::milliseconds(millis.get<std::uint64_t>()));
        return ok(nullptr);
    }

    std::map<std::string, AnyInterpreter> machines_;
};

}  // namespace

int main() {
    Driver driver;
    ostrel_fsm::set_trace_hook(&print_trace);
    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        Value line = Value::parse(text, nullptr, false);
        print_line(line.is_discarded() ? err("not a JSON line: " + text) : driver.run(line));
    }
    return 0;
}
