// The diagnostic builders over the five real machines, a registry of two extensions and a
// runner with a running tree, compared as exact JSON text.
#include "commands/debug.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "app_fsm/manager.hpp"
#include "background/task_manager.hpp"
#include "behavior_tree/core/parallel.hpp"
#include "extensions/registry.hpp"
#include "json/write.hpp"
#include "logging/clock.hpp"
#include "logging/dispatcher.hpp"
#include "logging/manager.hpp"
#include "ostrel_fsm/interpreter.hpp"
#include "states/machines/app_lifecycle_machine.hpp"
#include "states/machines/auto_export_machine.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/project_io_machine.hpp"
#include "states/machines/ui_panel_machine.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/listed_extension.hpp"
#include "support/scripted_node.hpp"

namespace {

using commands::debug::MachineView;
using states::types::EditorState;
using states::types::ProjectIoState;
using states::types::StateKey;
using states::types::UiPanelState;
using test_support::NodeScript;
using test_support::ScriptedNode;

// Gives a node with an empty script, owned by the caller. The expected texts rely on it being
// "idle" when built and "running" once the runner has ticked it.
std::unique_ptr<behavior_tree::core::BehaviorNode> leaf(std::string name) {
    return std::make_unique<ScriptedNode>(std::move(name), NodeScript{});
}

// Sets up five machines in three different conditions and two extensions whose declarations
// overlap on purpose. The order in which machines and extensions are added here is the order in
// which the expected texts list them, so reordering either one means editing those texts too.
class Diagnostics : public ::testing::Test {
protected:
    // All the setup is in the constructor body, which runs after the members exist. That is why
    // the factories and the registry can already use the application held by backend_.
    Diagnostics() {
        machines_.emplace_back(states::machines::create_app_lifecycle_fsm());
        machines_.emplace_back(states::machines::create_project_io_fsm());
        machines_.emplace_back(states::machines::create_ui_panel_fsm());
        machines_.emplace_back(states::machines::create_editor_fsm());
        machines_.emplace_back(states::machines::create_auto_export_fsm());
        // Index 0 is left running and reads "LanguageSelect". Index 4 is started and then stopped
        // and reads "stopped". Indexes 1 to 3 are never started and read "unstarted". One fixture
        // therefore covers all three kinds of current_state text.
        machines_[0].start();
        machines_[4].start();
        machines_[4].stop("test");
        // The views get a loop of their own, run once machines_ and ids_ have stopped growing. A
        // vector that grows may move its elements, which would invalidate any reference taken into
        // it earlier.
        for (const auto& machine : machines_) ids_.push_back(machine.id());
        for (std::size_t i = 0; i < machines_.size(); ++i) views_.push_back({ids_[i], machines_[i]});

        std::vector<std::unique_ptr<extensions::Extension>> list;
        // editor:Toc is declared without a factory; editor:Text is declared by both.
        list.push_back(std::make_unique<test_support::ListedExtension>(
            "writing_rhythm", std::vector<StateKey>{ProjectIoState::Opened, EditorState::Text, EditorState::Toc},
            std::vector<std::pair<StateKey, extensions::BehaviorFactory>>{
                {ProjectIoState::Opened, [](shell::AppHandle&) { return leaf("PeriodicFlushAction"); }},
                {EditorState::Text, [](shell::AppHandle&) {
                     // The children are pushed one at a time because a braced list would have to
                     // copy them, and a unique_ptr cannot be copied.
                     std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
                     children.push_back(leaf("EditorPeriodicSaveAction"));
                     children.push_back(leaf("EditorExitSaveAction"));
                     return std::make_unique<behavior_tree::core::Parallel>("editor_text_save_behaviors",
                                                                            std::move(children));
                 }}}));
        // This extension declares editor:Text but brings a factory only for
        // UiPanelState::Activity, which nobody declares. The expected definition shows both
        // effects: under Text, "second" is listed with the tree that the first extension's factory
        // builds, and the ui_panel machine keeps an empty static_logics.
        list.push_back(std::make_unique<test_support::ListedExtension>(
            "second", std::vector<StateKey>{EditorState::Text},
            std::vector<std::pair<StateKey, extensions::BehaviorFactory>>{
                {UiPanelState::Activity, [](shell::AppHandle&) { return leaf("ActivityAggregationAction"); }}}));
        // The list is moved from here and must not be used afterwards; the registry takes over the
        // extensions.
        registry_ = std::make_shared<extensions::ExtensionRegistry>(
            extensions::ExtensionLoader::build_registry(std::move(list), *backend_.app));
    }

    // The machine library's own text, pasted into the larger expected texts.
    // DefinitionJsonMatchesTheMachineLibrarysText checks separately that the diagnostic form
    // agrees with it.
    std::string definition_text(std::size_t i) const { return machines_[i].definition().to_json(); }

    // Declared first, so it is constructed before the other members and destroyed after them. The
    // registry built from its application therefore never outlives it.
    test_support::Backend backend_;
    std::vector<ostrel_fsm::AnyInterpreter> machines_;
    std::vector<std::string> ids_;
    std::vector<MachineView> views_;
    std::shared_ptr<extensions::ExtensionRegistry> registry_;
};

// Shared by both kinds of output, since the definition and the snapshot describe extensions alike.
// It follows the declared states and not the factories: Toc is listed although it has no factory,
// and Activity is missing although it has one.
const std::string extensions_text =
    R"([{"id":"writing_rhythm","display_name":"ListedExtension","registered_states":[)"
    R"({"fsm":"ProjectIo","state":"Opened"},{"fsm":"Editor","state":"Text"},{"fsm":"Editor","state":"Toc"}]},)"
    R"({"id":"second","display_name":"ListedExtension","registered_states":[{"fsm":"Editor","state":"Text"}]}])";

// The tests below insert to_json() of the machine into their expected text, so a difference
// between the two serializers is best seen here, on one definition at a time.
TEST_F(Diagnostics, DefinitionJsonMatchesTheMachineLibrarysText) {
    for (const auto& machine : machines_)
        EXPECT_EQ(json::to_compact(commands::debug::to_json(machine.definition())), machine.definition().to_json());
}

// Covers the joining of machines, declared states and trees. A state reaches a machine's
// static_logics only if a tree could be built for it: Toc stays in bt_registered_states but gets
// no entry in static_logics.
TEST_F(Diagnostics, SystemDefinition) {
    const auto trees = registry_->inspect_all_behaviors(*backend_.app);
    const auto text =
        json::to_compact(commands::debug::to_json(commands::debug::build_system_definition(views_, *registry_, trees)));
    // Passed to fmt as an argument, so its braces are written singly. It is used twice, once for
    // each extension that declares editor:Text.
    const std::string text_tree =
        R"({"name":"editor_text_save_behaviors","status":"idle","children":[)"
        R"({"name":"EditorPeriodicSaveAction","status":"idle","children":[],"details":null},)"
        R"({"name":"EditorExitSaveAction","status":"idle","children":[],"details":null}],"details":null})";
    // In this format string a literal brace is doubled and a bare {} takes the next argument. The
    // eight arguments must keep the order of the text: definitions 0 to 3, the two Text trees,
    // definition 4, then the extensions. The editor's keys read Text, Toc, Text because they are
    // gathered extension by extension and duplicates are kept.
    const std::string expected = fmt::format(
        R"({{"fsms":[)"
        R"({{"definition":{},"current_state":"LanguageSelect","bt_registered_states":[],"static_logics":{{}}}},)"
        R"({{"definition":{},"current_state":"unstarted","bt_registered_states":[{{"fsm":"ProjectIo","state":"Opened"}}],)"
        R"("static_logics":{{"Opened":[{{"extension_id":"writing_rhythm","extension_name":"ListedExtension","tree":)"
        R"({{"name":"PeriodicFlushAction","status":"idle","children":[],"details":null}}}}]}}}},)"
        R"({{"definition":{},"current_state":"unstarted","bt_registered_states":[],"static_logics":{{}}}},)"
        R"({{"definition":{},"current_state":"unstarted","bt_registered_states":[{{"fsm":"Editor","state":"Text"}},)"
        R"({{"fsm":"Editor","state":"Toc"}},{{"fsm":"Editor","state":"Text"}}],"static_logics":{{"Text":[)"
        R"({{"extension_id":"writing_rhythm","extension_name":"ListedExtension","tree":{}}},)"
        R"({{"extension_id":"second","extension_name":"ListedExtension","tree":{}}}]}}}},)"
        R"({{"definition":{},"current_state":"stopped","bt_registered_states":[],"static_logics":{{}}}}],)"
        R"("extensions":{}}})",
        definition_text(0), definition_text(1), definition_text(2), definition_text(3), text_tree, text_tree,
        definition_text(4), extensions_text);
    EXPECT_EQ(text, expected);

    // Built fresh each time, whatever runs.
    EXPECT_EQ(json::to_compact(commands::debug::to_json(commands::debug::build_system_definition(
                  views_, *registry_, registry_->inspect_all_behaviors(*backend_.app)))),
              expected);
}

// With one view, an empty registry and no trees, the lists must still appear as [] and
// static_logics as {}, not be left out.
TEST_F(Diagnostics, SystemDefinitionWithoutExtensions) {
    extensions::ExtensionRegistry empty;
    const auto text = json::to_compact(
        commands::debug::to_json(commands::debug::build_system_definition(std::span(views_).first(1), empty, {})));
    EXPECT_EQ(text, fmt::format(R"({{"fsms":[{{"definition":{},"current_state":"LanguageSelect",)"
                                R"("bt_registered_states":[],"static_logics":{{}}}}],"extensions":[]}})",
                                definition_text(0)));
}

// Compares the snapshot twice, before anything runs and again with one live tree and one flow
// entry, so both the empty and the filled forms are covered.
TEST_F(Diagnostics, RuntimeSnapshot) {
    auto tasks = std::make_shared<background::BackgroundTaskManager>(4);
    auto runner = background::ExtensionRunner::create(registry_, backend_.app, nullptr, std::nullopt, tasks);
    // The dispatcher has no writers, so nothing is written out, yet flow entries can still be read
    // back through get_flow_logs().
    logging::LogManager log(std::make_shared<logging::LogDispatcher>(std::vector<std::unique_ptr<logging::LogWriter>>{},
                                                                     std::make_shared<logging::RealClock>()));
    // A fixed time is passed in, so the timestamp can be written literally. It is serialized as a
    // floating-point number, hence 1765791000123.0 with the trailing ".0".
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765791000123));

    // A machine's telemetry holds the time since it started, which moves between reading the
    // snapshot and reading the expected text: it is compared as "Elapsed: _".
    const auto without_elapsed = [](const std::string& text) {
        // Static because the polling below calls this repeatedly and the pattern needs compiling
        // only once. For example, "Elapsed: 0.25s" becomes "Elapsed: _".
        static const std::regex elapsed(R"(Elapsed: [0-9.]+s)");
        return std::regex_replace(text, elapsed, "Elapsed: _");
    };
    // Reads machines, runner and log anew on each call, so the same lambda serves before the tree
    // starts, while polling, and after the flow entry is logged.
    auto snapshot_text = [&] {
        return without_elapsed(json::to_compact(commands::debug::to_json(commands::debug::build_runtime_snapshot(
            commands::debug::read_fsm_states(views_), *registry_, *runner, log, now))));
    };
    // Telemetry goes through json::Value to be quoted and escaped as a JSON string. Ids and states
    // are inserted as they are, which works only while they hold no character that JSON must
    // escape.
    auto states_text = [&] {
        std::string out;
        for (std::size_t i = 0; i < machines_.size(); ++i) {
            if (i > 0) out += ",";
            out += fmt::format(R"({{"fsm_id":"{}","state":"{}","telemetry":{}}})", ids_[i],
                               machines_[i].current_state(), json::to_compact(json::Value(machines_[i].telemetry())));
        }
        return without_elapsed(out);
    };
    EXPECT_EQ(snapshot_text(), fmt::format(R"({{"timestamp_ms":1765791000123.0,"fsm_states":[{}],"extensions":{},)"
                                           R"("active_trees":{{"active_trees":[]}},"flow_logs":[]}})",
                                           states_text(), extensions_text));

    // The runner is told directly and the machine itself is not moved, so fsm_states still reports
    // project_io as unstarted while its Opened tree is active.
    runner->start_tree("project_io", "Opened", ProjectIoState::Opened);
    // Listed at once, but running only from its first tick on.
    ASSERT_TRUE(
        test_support::eventually([&] { return snapshot_text().find(R"("status":"running")") != std::string::npos; }));
    log.log_flow("ui_panel:Activity", "aggregated");
    // The entry is stamped by the real clock, so its time cannot be written in advance. It is read
    // back and formatted with the function that gives the JSON number form.
    const auto flow = log.get_flow_logs().at(0);
    EXPECT_EQ(
        snapshot_text(),
        fmt::format(R"({{"timestamp_ms":1765791000123.0,"fsm_states":[{}],"extensions":{},)"
                    R"("active_trees":{{"active_trees":[{{"fsm_id":"project_io","state":"Opened","tree":)"
                    R"({{"name":"PeriodicFlushAction","status":"running","children":[],"details":null}}}}]}},)"
                    R"("flow_logs":[{{"timestamp_ms":{},"fsm_id":"ui_panel:Activity","message":"aggregated"}}]}})",
                    states_text(), extensions_text, json::format_f64(flow.timestamp_ms)));
    // Shuts the runner down while the log, the task manager and the fixture's registry still
    // exist.
    runner->shutdown();
}

// The two commands through the dispatcher of the set-up application: its five machines, the
// writing-rhythm extension and the real runner and log.
class DiagnosticCommands : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // reply the caller still gets the error value, and its text is in the failure message.
    json::Value call(const std::string& name) {
        auto reply = backend_.app->call(name, json::Value::object(), std::chrono::seconds(30));
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        return reply.value;
    }
    test_support::Backend backend_;
};

// Compares the command's answer with the live manager instead of fixed text, so it depends only on
// the machine count, the extension count and where Opened belongs.
TEST_F(DiagnosticCommands, SystemDefinitionListsEveryMachineWithTheTreesDeclaredForItsStates) {
    const auto definition = call("get_system_definition");
    auto& manager = backend_.app->state<app_fsm::FsmManager>();
    ASSERT_EQ(definition["fsms"].size(), 5u);
    ASSERT_EQ(definition["extensions"].size(), 1u);
    const auto extension_id = definition["extensions"][0]["id"];
    const json::Value opened = {{"fsm", "ProjectIo"}, {"state", "Opened"}};
    bool project_io_seen = false;
    for (const auto& fsm : definition["fsms"]) {
        const auto id = fsm["definition"]["id"].get<std::string>();
        // An id unknown to the manager yields "?", which shows up as a mismatch naming the id
        // instead of an access to an empty optional.
        EXPECT_EQ(fsm["current_state"], manager.get_state(id).value_or("?")) << id;
        const auto& keys = fsm["bt_registered_states"];
        const bool lists_opened = std::find(keys.begin(), keys.end(), opened) != keys.end();
        // Checks both directions: project_io must list the Opened key, and every other machine
        // must not.
        EXPECT_EQ(lists_opened, id == "project_io") << id;
        if (id != "project_io") continue;
        project_io_seen = true;
        ASSERT_TRUE(fsm["static_logics"].contains("Opened"));
        ASSERT_EQ(fsm["static_logics"]["Opened"].size(), 1u);
        EXPECT_EQ(fsm["static_logics"]["Opened"][0]["extension_id"], extension_id);
        EXPECT_EQ(fsm["static_logics"]["Opened"][0]["tree"]["status"], "idle") << "built fresh, never started";
    }
    // Without this flag the test would pass even if project_io were missing, because the loop
    // would skip the checks on its trees.
    EXPECT_TRUE(project_io_seen);
    EXPECT_EQ(call("get_system_definition"), definition) << "two calls give equal trees";
}

// Checks only types where the content depends on timing: telemetry holds elapsed time, and which
// trees or flow entries exist depends on what the application has done so far.
TEST_F(DiagnosticCommands, RuntimeSnapshotShowsEachMachinesStateAndTheLiveParts) {
    const auto snapshot = call("get_runtime_snapshot");
    auto& manager = backend_.app->state<app_fsm::FsmManager>();
    EXPECT_GT(snapshot["timestamp_ms"].get<double>(), 0.0);
    ASSERT_EQ(snapshot["fsm_states"].size(), 5u);
    for (const auto& entry : snapshot["fsm_states"]) {
        const auto id = entry["fsm_id"].get<std::string>();
        EXPECT_EQ(entry["state"], manager.get_state(id).value_or("?")) << id;
        EXPECT_TRUE(entry["telemetry"].is_string()) << id;
    }
    EXPECT_EQ(snapshot["extensions"].size(), 1u);
    EXPECT_TRUE(snapshot["active_trees"]["active_trees"].is_array());
    EXPECT_TRUE(snapshot["flow_logs"].is_array());
}

// Times before the epoch are clamped, so -5 ms gives 0.0. Fractions of a millisecond are dropped
// and not rounded: 1500 us gives 1.0, not 2.0. Zero must still print as "0.0", the floating-point
// form.
TEST(SnapshotTime, IsZeroBeforeTheEpochAndWholeMillisecondsAfter) {
    using namespace std::chrono;
    EXPECT_EQ(commands::debug::snapshot_time_ms(system_clock::time_point(-5ms)), 0.0);
    EXPECT_EQ(commands::debug::snapshot_time_ms(system_clock::time_point(1500us)), 1.0);
    EXPECT_EQ(json::format_f64(commands::debug::snapshot_time_ms(system_clock::time_point(0ms))), "0.0");
}

}  // namespace
