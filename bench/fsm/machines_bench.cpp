// The cost of the machines on their hot paths:
// - a send through AnyInterpreter on the editor machine (two events in turn, with the do-nothing
//   trace hook the application installs), against a bare parse of the same event texts;
// - FsmDefinition::to_json of the ui_panel machine, against nlohmann's compact dump of the
//   same value.
#include <benchmark/benchmark.h>

#include "json/value.hpp"
#include "ostrel_fsm/interpreter.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/ui_panel_machine.hpp"

namespace {

using states::types::EditorEvent;

constexpr std::string_view EVENTS[2] = {"SELECT_TEXT", "SELECT_TOC"};

void BM_SendThroughInterpreter(benchmark::State& state) {
    ostrel_fsm::set_trace_hook([](const ostrel_fsm::FsmLifecycleEvent&) {});
    ostrel_fsm::AnyInterpreter editor(states::machines::create_editor_fsm());
    editor.start();
    std::size_t turn = 0;
    for (auto _ : state) {
        auto answer = editor.send("UI", EVENTS[turn++ & 1]);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_SendThroughInterpreter);

void BM_ParseEventText(benchmark::State& state) {
    std::size_t turn = 0;
    for (auto _ : state) {
        auto event = parse_event(std::type_identity<EditorEvent>{}, EVENTS[turn++ & 1]);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_ParseEventText);

const ostrel_fsm::FsmDefinition& ui_panel_definition() {
    static const auto definition = states::machines::create_ui_panel_fsm().definition();
    return definition;
}

void BM_DefinitionToJson(benchmark::State& state) {
    const auto& definition = ui_panel_definition();
    for (auto _ : state) {
        auto text = definition.to_json();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DefinitionToJson);

void BM_DefinitionNlohmannDump(benchmark::State& state) {
    const auto& definition = ui_panel_definition();
    json::Value transitions = json::Value::array();
    for (const auto& t : definition.transitions)
        transitions.push_back({{"from", t.from}, {"event", t.event}, {"to", t.to}});
    const json::Value value{{"id", definition.id},
                            {"initial", definition.initial},
                            {"states", definition.states},
                            {"transitions", transitions}};
    if (value.dump() != definition.to_json()) state.SkipWithError("the two texts differ");
    for (auto _ : state) {
        auto text = value.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DefinitionNlohmannDump);

}  // namespace
