/*
 * Checks the text vocabulary of the state machines: event texts, state keys and the rows of the
 * machine hierarchy. Event texts go through a typed parser and must come back as the enumerator at
 * the same table index. State keys go from "machine:State" text to a key and back to text and
 * JSON, and refused texts must give one exact message. The hierarchy check uses those refusal
 * messages to tell a known machine id from an unknown one, so it depends on their wording.
 */
#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

#include "states/machines/hierarchy.hpp"
#include "states/types/events.hpp"
#include "states/types/state_key.hpp"

namespace {

using namespace states::types;

// The event type travels as an empty std::type_identity argument, because overload resolution
// looks at argument types and cannot choose a parser by return type.
template <class E>
std::optional<E> parse(std::string_view text) {
    return parse_event(std::type_identity<E>{}, text);
}

// Every event text parses back to its own event, and no member name parses at all (the sequences
// of machines_test send every event text; the definitions show every member name).
template <class E>
void expect_round_trips() {
    // The index doubles as the enumerator's value, so entry i of the table must describe the
    // enumerator whose value is i; reordering only one of the two fails here.
    const auto& texts = EventNames<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(parse<E>(texts[i].text), static_cast<E>(i)) << texts[i].text;
        EXPECT_EQ(parse<E>(texts[i].member), std::nullopt) << texts[i].member;
    }
}

TEST(Events, EventTextsParseBackAndMemberNamesDoNot) {
    expect_round_trips<AppEvent>();
    expect_round_trips<ProjectIoEvent>();
    expect_round_trips<UiPanelEvent>();
    expect_round_trips<EditorEvent>();
    expect_round_trips<AutoExportEvent>();
}

// Matching is exact, with no trimming and no case folding: " LOAD_START" and "load_start" both
// give nullopt. One text may belong to two machines, as EXIT_START does, and the requested type
// then decides which enumerator comes back.
TEST(Events, TextsParseExactlyAndOnlyForTheirMachine) {
    EXPECT_EQ(parse<UiPanelEvent>("GOTO_MULTIBIND"), UiPanelEvent::GotoMultibind);
    EXPECT_EQ(parse<UiPanelEvent>("GOTO_MULTI_BIND"), std::nullopt);
    EXPECT_EQ(parse<AppEvent>("EXIT_START"), AppEvent::ExitStart);
    EXPECT_EQ(parse<ProjectIoEvent>("EXIT_START"), ProjectIoEvent::ExitStart);
    EXPECT_EQ(parse<ProjectIoEvent>("load_start"), std::nullopt);
    EXPECT_EQ(parse<ProjectIoEvent>(" LOAD_START"), std::nullopt);
    EXPECT_EQ(parse<ProjectIoEvent>(""), std::nullopt);
    EXPECT_EQ(parse<AppEvent>("LOAD_START"), std::nullopt);
}

// The text form and the JSON name a machine differently, "project_io" against "ProjectIo", while
// the state name is the same in both.
TEST(StateKey, ParsesItsTextForm) {
    struct Case {
        std::string text;
        StateKey key;
        std::string json;
    } cases[] = {
        {"editor:Text", EditorState::Text, R"({"fsm":"Editor","state":"Text"})"},
        {"app:LanguageSelect", AppState::LanguageSelect, R"({"fsm":"App","state":"LanguageSelect"})"},
        {"app:Exiting", AppState::Exiting, R"({"fsm":"App","state":"Exiting"})"},
        {"project_io:Opened", ProjectIoState::Opened, R"({"fsm":"ProjectIo","state":"Opened"})"},
        {"project_io:Saving", ProjectIoState::Saving, R"({"fsm":"ProjectIo","state":"Saving"})"},
        {"ui_panel:MultiBind", UiPanelState::MultiBind, R"({"fsm":"UiPanel","state":"MultiBind"})"},
        {"ui_panel:Main", UiPanelState::Main, R"({"fsm":"UiPanel","state":"Main"})"},
        {"auto_export:Running", AutoExportState::Running, R"({"fsm":"AutoExport","state":"Running"})"},
    };
    for (const auto& c : cases) {
        auto key = parse_state_key(c.text);
        // Stops the test before the dereferences below; the streamed error() is evaluated only
        // when the assertion fails.
        ASSERT_TRUE(key) << c.text << ": " << key.error();
        EXPECT_EQ(*key, c.key) << c.text;
        EXPECT_EQ(to_string(*key), c.text);
        EXPECT_EQ(to_json(*key), c.json);
    }
}

// The checks run in the order shape, machine, state. "chat:Main:x" has two colons and an unknown
// machine, yet reports the format; ":Main" has its one colon, so it gets as far as the empty
// machine id. A state of another machine, as in "app:Opened", counts as no match.
TEST(StateKey, RefusesOtherTextsWithTheFirstFailedCheck) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"editorText", "Invalid state key format: editorText"},
        {"", "Invalid state key format: "},
        {"app:Main:x", "Invalid state key format: app:Main:x"},
        {"chat:Main:x", "Invalid state key format: chat:Main:x"},
        {"::", "Invalid state key format: ::"},
        {"chat:Main", "Unknown FSM ID: chat"},
        {":Main", "Unknown FSM ID: "},
        {"App:Main", "Unknown FSM ID: App"},
        {"ui-panel:Main", "Unknown FSM ID: ui-panel"},
        {"editor:text", "Matching variant not found"},
        {"editor:", "Matching variant not found"},
        {"ui_panel:Multibind", "Matching variant not found"},
        {"app:Opened", "Matching variant not found"},
        {"editor:Text ", "Matching variant not found"},
    };
    for (const auto& c : cases) {
        auto key = parse_state_key(c.text);
        ASSERT_FALSE(key) << c.text;
        EXPECT_EQ(key.error(), c.message) << c.text;
    }
}

// Filtering keeps the order of the list and compares whole ids: "edit" does not select the
// "editor" keys, and an id without keys gives an empty list.
TEST(StateKey, ListsAndTheKeysOfOneMachine) {
    const std::vector<StateKey> keys{EditorState::Text, AppState::Main, EditorState::Idle};
    EXPECT_EQ(keys_of_machine(keys, "editor"), (std::vector<StateKey>{EditorState::Text, EditorState::Idle}));
    EXPECT_EQ(keys_of_machine(keys, "app"), (std::vector<StateKey>{AppState::Main}));
    EXPECT_TRUE(keys_of_machine(keys, "ui_panel").empty());
    EXPECT_TRUE(keys_of_machine(keys, "edit").empty());
    EXPECT_EQ(to_json(keys),
              R"([{"fsm":"Editor","state":"Text"},{"fsm":"App","state":"Main"},{"fsm":"Editor","state":"Idle"}])");
    EXPECT_EQ(to_json(std::span<const StateKey>{}), "[]");
}

TEST(StateKey, KeysOfDifferentMachinesDifferAsMapKeys) {
    // The first member of every machine has the same underlying value, and Main is a state of two.
    EXPECT_NE(StateKey(AppState::LanguageSelect), StateKey(ProjectIoState::Closed));
    EXPECT_NE(StateKey(AppState::Main), StateKey(UiPanelState::Main));
    EXPECT_EQ(StateKey(EditorState::Toc), *parse_state_key("editor:Toc"));

    // emplace leaves an existing entry alone, so two keys that compared equal would leave fewer
    // than eight entries. Equality that ignored the machine would merge app:LanguageSelect with
    // project_io:Closed.
    std::unordered_map<StateKey, std::string> by_key;
    for (const char* text : {"app:LanguageSelect", "project_io:Closed", "ui_panel:Main", "editor:Idle",
                             "auto_export:Inactive", "app:Main", "ui_panel:Convert", "editor:ErrorPanel"})
        by_key.emplace(*parse_state_key(text), text);
    EXPECT_EQ(by_key.size(), 8u);
    for (const auto& [key, text] : by_key) EXPECT_EQ(to_string(key), text);
    EXPECT_EQ(by_key.at(UiPanelState::Main), "ui_panel:Main");
}

// Every row names real machines, and each parent state is a state of its parent.
TEST(Hierarchy, RowsNameMachinesAndTheirStates) {
    ASSERT_EQ(states::machines::FSM_HIERARCHY.size(), 4u);
    for (const auto& row : states::machines::FSM_HIERARCHY) {
        // An empty list would let the loop below pass without checking anything.
        EXPECT_FALSE(row.parent_states.empty());
        for (std::string_view state : row.parent_states) {
            auto key = parse_state_key(std::string(row.parent) + ":" + std::string(state));
            EXPECT_TRUE(key) << row.parent << ":" << state << ": " << key.error();
        }
        // "?" is no state of a machine, so a known id gets past the machine check and fails only
        // at the state; an unknown id would give "Unknown FSM ID" instead.
        auto child = parse_state_key(std::string(row.child) + ":?");
        EXPECT_EQ(child.error(), "Matching variant not found") << row.child << " is a machine id";
    }
}

}  // namespace
