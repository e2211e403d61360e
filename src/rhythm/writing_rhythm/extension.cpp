/*
 * Binds behaviour nodes to five project, panel and editor states. registered_states and
 * register_behaviors name the same five, so a change to one needs the other. What is registered
 * are factories, which make a fresh node at each call.
 */
#include "writing_rhythm/extension.hpp"

#include "behavior_tree/core/parallel.hpp"
#include "extensions/registry.hpp"
#include "writing_rhythm/nodes.hpp"

namespace writing_rhythm {

namespace {

using behavior_tree::core::BehaviorNode;
using states::types::EditorState;
using states::types::ProjectIoState;
using states::types::UiPanelState;

constexpr std::uint64_t FLUSH_INTERVAL_SECONDS = 10;

std::unique_ptr<BehaviorNode> exit_save(shell::AppHandle&) { return std::make_unique<nodes::EditorExitSaveAction>(); }

}  // namespace

std::vector<states::types::StateKey> WritingRhythmExtension::registered_states() const {
    return {ProjectIoState::Opened, UiPanelState::Activity, EditorState::Text, EditorState::Toc, EditorState::Image};
}

void WritingRhythmExtension::register_behaviors(extensions::ExtensionRegistry& registry, shell::AppHandle&) {
    // The factory captures its own copy of the shared pointer, so it keeps the manager alive and
    // does not depend on this extension object.
    registry.register_behavior(ProjectIoState::Opened, [manager = manager_](shell::AppHandle&) {
        return std::unique_ptr<BehaviorNode>(nodes::PeriodicFlushAction::create(manager, FLUSH_INTERVAL_SECONDS));
    });
    // A factory returns one node, so the periodic save and the exit save are joined under a
    // Parallel; the other editor states have the exit save alone.
    registry.register_behavior(EditorState::Text, [](shell::AppHandle&) -> std::unique_ptr<BehaviorNode> {
        std::vector<std::unique_ptr<BehaviorNode>> children;
        children.push_back(std::make_unique<nodes::EditorPeriodicSaveAction>());
        children.push_back(std::make_unique<nodes::EditorExitSaveAction>());
        return std::make_unique<behavior_tree::core::Parallel>("editor_text_save_behaviors", std::move(children));
    });
    registry.register_behavior(EditorState::Toc, exit_save);
    registry.register_behavior(EditorState::Image, exit_save);
    registry.register_behavior(UiPanelState::Activity, [manager = manager_](shell::AppHandle&) {
        return std::unique_ptr<BehaviorNode>(std::make_unique<nodes::ActivityAggregationAction>(manager));
    });
}

}  // namespace writing_rhythm
