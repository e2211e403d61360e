// The registry as set-up builds it: extension descriptions in load order, the later factory of
// a state winning, inspections that build fresh trees and start nothing.
#include "extensions/registry.hpp"

#include <gtest/gtest.h>

#include "support/app_backend.hpp"
#include "support/listed_extension.hpp"
#include "support/scripted_node.hpp"
#include "writing_rhythm/builtin_extensions.hpp"

namespace {

using behavior_tree::core::NodeStatus;
using extensions::ExtensionLoader;
using extensions::ExtensionRegistry;
using states::types::EditorState;
using states::types::ProjectIoState;
using states::types::StateKey;

// Nothing is built here: the returned factory makes the node, and raises the counter, each time it
// is run. The counter is shared because the lambda outlives this call; a null one turns counting
// off.
extensions::BehaviorFactory leaf(std::string name, std::shared_ptr<std::atomic<int>> builds = nullptr) {
    return [name = std::move(name), builds](shell::AppHandle&) {
        if (builds) ++*builds;
        return std::make_unique<test_support::ScriptedNode>(name, test_support::NodeScript{});
    };
}

// Declares `declared`, registers a leaf per (key, leaf name) of `registered`, in order.
std::unique_ptr<extensions::Extension> table(std::string id, std::vector<StateKey> declared,
                                             std::vector<std::pair<StateKey, std::string>> registered) {
    // Kept as a sequence of pairs rather than a map, so a state listed twice reaches the extension
    // twice and in the order given.
    test_support::ListedExtension::Factories factories;
    for (auto& [key, name] : registered) factories.emplace_back(key, leaf(name));
    return std::make_unique<test_support::ListedExtension>(std::move(id), std::move(declared), std::move(factories));
}

// Finds out which factory a state ended up with by running it: the node carries the leaf name
// given at registration. A state without a factory gives a null pointer and so "none".
std::string built_name(const ExtensionRegistry& registry, const StateKey& key, shell::AppHandle& app) {
    const auto* factory = registry.find_behavior(key);
    return factory ? (*factory)(app)->name() : std::string("none");
}

TEST(ExtensionRegistry, TheBuiltinListHoldsTheWritingRhythmExtension) {
    test_support::Backend backend;
    auto registry = ExtensionLoader::build_registry(writing_rhythm::builtin_extensions(*backend.app), *backend.app);
    // Fatal on failure, since the next line indexes the first entry.
    ASSERT_EQ(registry.extensions().size(), 1u);
    EXPECT_EQ(registry.extensions()[0].id, "writing_rhythm");
    EXPECT_EQ(registry.inspect_all_behaviors(*backend.app).size(), 5u);
    // A state without a factory is answered with a null pointer, which built_name relies on.
    EXPECT_EQ(registry.find_behavior(EditorState::ErrorPanel), nullptr);
}

TEST(ExtensionRegistry, TheLaterFactoryOfAStateWinsAndDeclarationsAreOnlyDescriptive) {
    test_support::Backend backend;
    std::vector<std::unique_ptr<extensions::Extension>> list;
    // Within one extension the second registration of editor:Text wins; project_io:Opened is
    // declared but never registered, editor:Toc registered but not declared.
    list.push_back(table("first", std::vector<StateKey>{EditorState::Text, ProjectIoState::Opened},
                         std::vector<std::pair<StateKey, std::string>>{
                             {EditorState::Text, "t1"}, {EditorState::Text, "t2"}, {EditorState::Toc, "toc"}}));
    // Declares editor:Text but registers just editor:Image. If declaring counted as registering,
    // this later extension would take Text away from "first" and the name read below would not be
    // "t2".
    list.push_back(table("second", std::vector<StateKey>{EditorState::Text},
                         std::vector<std::pair<StateKey, std::string>>{{EditorState::Image, "img"}}));
    auto registry = ExtensionLoader::build_registry(std::move(list), *backend.app);

    ASSERT_EQ(registry.extensions().size(), 2u);
    EXPECT_EQ(registry.extensions()[0],
              (extensions::ExtensionInfo{"first", "ListedExtension", {EditorState::Text, ProjectIoState::Opened}}));
    EXPECT_EQ(registry.extensions()[1].registered_states, std::vector<StateKey>{EditorState::Text});
    EXPECT_EQ(built_name(registry, EditorState::Text, *backend.app), "t2");
    EXPECT_EQ(built_name(registry, EditorState::Toc, *backend.app), "toc");
    EXPECT_EQ(built_name(registry, ProjectIoState::Opened, *backend.app), "none");

    // Across extensions, later in the list wins.
    std::vector<std::unique_ptr<extensions::Extension>> two;
    // Both extensions declare nothing, so the winner can depend on the registered factories alone.
    two.push_back(table("a", std::vector<StateKey>{},
                        std::vector<std::pair<StateKey, std::string>>{{EditorState::Text, "from a"}}));
    two.push_back(table("b", std::vector<StateKey>{},
                        std::vector<std::pair<StateKey, std::string>>{{EditorState::Text, "from b"}}));
    EXPECT_EQ(
        built_name(ExtensionLoader::build_registry(std::move(two), *backend.app), EditorState::Text, *backend.app),
        "from b");
}

TEST(ExtensionRegistry, InspectionBuildsFreshIdleTreesEveryCall) {
    test_support::Backend backend;
    ExtensionRegistry registry;
    // One counter serves both factories, so it holds the total number of trees built.
    auto builds = std::make_shared<std::atomic<int>>(0);
    registry.register_behavior(EditorState::Text, leaf("text", builds));
    registry.register_behavior(ProjectIoState::Opened, leaf("flush", builds));
    auto first = registry.inspect_all_behaviors(*backend.app);
    auto second = registry.inspect_all_behaviors(*backend.app);
    // Two factories run in each of two inspections, 2 x 2 = 4. Registering adds nothing, and trees
    // kept from the first call would leave the count at 2.
    EXPECT_EQ(builds->load(), 4);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.at(EditorState::Text),
              (behavior_tree::core::NodeSnapshot{"text", NodeStatus::Idle, {}, std::nullopt}));
}

// Leaves display_name() and info() to the base, whose derived name is what the test reads. The
// unnamed namespace gives the type name a qualifier to strip.
struct PlainNamed : extensions::Extension {
    std::string id() const override { return "x"; }
    std::vector<StateKey> registered_states() const override { return {}; }
    void register_behaviors(ExtensionRegistry&, shell::AppHandle&) override {}
};

}  // namespace

// Sits outside any namespace, so its type name has no qualifier. It overrides nothing, yet the
// test expects its own name and not PlainNamed, so the base has to go by the object's dynamic
// type.
struct TopLevelExtension : PlainNamed {};

namespace {

TEST(Extension, DisplayNameIsTheTypeNameAfterItsLastQualifier) {
    EXPECT_EQ(PlainNamed().display_name(), "PlainNamed");
    EXPECT_EQ(TopLevelExtension().display_name(), "TopLevelExtension");
    // A name without "::" comes back whole.
    EXPECT_EQ(extensions::last_name_segment("WritingRhythmExtension"), "WritingRhythmExtension");
    EXPECT_EQ(extensions::last_name_segment("writing_rhythm::WritingRhythmExtension"), "WritingRhythmExtension");
    EXPECT_EQ(PlainNamed().info(), (extensions::ExtensionInfo{"x", "PlainNamed", {}}));
}

}  // namespace
