/*
 * Pins down how a project bind, with its nodes, edges and primary asset ids, is read from JSON and
 * written back. Inputs go through a text reader and a value reader that must agree, and outputs
 * are compared as records or as exact text. The tests cover which members may be left out, what
 * their defaults look like when written, and how objects and positional arrays mix at each level.
 * The records are plain data: the graph that nodes and edges form is not checked on reading.
 */
#include "types/bind.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "records_reader_cases.hpp"

using namespace types;
using records_test::ErrorCase;
using records_test::Form;

namespace {

// This pair lets the helpers call either reader in the same way; each returns a Result holding a
// bind or a message.
Result<ProjectBind> read_bind_text(std::string_view text) { return ProjectBind::from_json(text); }
Result<ProjectBind> read_bind_value(json::Value value) { return ProjectBind::from_value(std::move(value)); }

// Both readers must agree on inputs without repeated keys.
ProjectBind read_bind(const std::string& input) {
    return records_test::read_both(input, read_bind_text, read_bind_value);
}

// Wraps raw JSON as the node under key "s1". The key is fixed here, so the node's own id may
// differ or be missing.
std::string bind_with_node(const std::string& node) {
    return R"({"id":"b1","name":"Plot","nodes":{"s1":)" + node + "}}";
}
// Puts raw JSON in as the sole edge of a bind that is otherwise minimal.
std::string bind_with_edge(const std::string& edge) { return R"({"id":"b1","name":"Plot","edges":[)" + edge + "]}"; }

}  // namespace

TEST(ProjectBindReader, OnlyIdAndNameAreRequired) {
    const auto bind = read_bind(R"({"id": "b1", "name": "Plot"})");
    EXPECT_EQ(bind, (ProjectBind{"b1", "Plot", {}, {}, {}}));
    // Empty containers are written as {} and [] on one line, and they are not left out.
    EXPECT_EQ(bind.to_json(),
              "{\n  \"id\": \"b1\",\n  \"name\": \"Plot\",\n  \"nodes\": {},\n  \"edges\": [],\n"
              "  \"primary_asset_ids\": []\n}");
    // The array form may stop once the two required members are given; the other three are then
    // empty.
    EXPECT_EQ(read_bind(R"(["b1","Plot"])"), bind);
}

TEST(ProjectBindReader, NodeDefaultsAreWrittenInFull) {
    const auto bind = read_bind(bind_with_node(R"({"id":"s1"})"));
    ASSERT_EQ(bind.nodes.size(), 1u);
    // An absent link_type becomes an empty string, while asset_id and export_state become unset.
    // On output this shows as "" against null.
    EXPECT_EQ(bind.nodes.at("s1"), (VirtualNode{"s1", std::nullopt, "", std::nullopt}));
    EXPECT_EQ(bind.nodes.at("s1").to_value().dump(),
              R"({"id":"s1","asset_id":null,"link_type":"","export_state":null})");
    // Null reads as none for the two optional members.
    EXPECT_EQ(read_bind(bind_with_node(R"({"id":"s1","asset_id":null,"export_state":null})")), bind);
    // The array form may stop after the id.
    EXPECT_EQ(read_bind(bind_with_node(R"(["s1"])")), bind);
    // The positions are id, asset_id, link_type and export_state, the order in which the members
    // are written.
    EXPECT_EQ(read_bind(bind_with_node(R"(["s1","a1","primary","wip"])")).nodes.at("s1"),
              (VirtualNode{"s1", "a1", "primary", "wip"}));
}

TEST(ProjectBindReader, FullBindInBothForms) {
    // Members stand in reverse order and each list or map mixes an object with an array, so
    // neither order nor a neighbour's form may matter.
    const std::string object = R"({
  "primary_asset_ids": ["a1"],
  "edges": [{"rank": "0|h00000:", "child": "n1", "parent": "root"}, ["n1", "n2", "0|h"]],
  "nodes": {"n1": {"export_state": "ready", "link_type": "primary", "asset_id": "a1", "id": "n1"},
            "n2": ["n2", null, "primary"]},
  "name": "本編",
  "id": "b1"
})";
    // Node n2 has no asset because its second element is null, and no export state because its
    // array stops after three.
    const ProjectBind expected{
        "b1",
        "本編",
        {{"n1", {"n1", "a1", "primary", "ready"}}, {"n2", {"n2", std::nullopt, "primary", std::nullopt}}},
        {{"root", "n1", "0|h00000:"}, {"n1", "n2", "0|h"}},
        {"a1"}};
    EXPECT_EQ(read_bind(object), expected);
    // The same bind with the forms swapped: n1 is now an array and n2 an object that omits its
    // unset members.
    EXPECT_EQ(read_bind(R"(["b1","本編",{"n1":["n1","a1","primary","ready"],"n2":{"id":"n2","link_type":"primary"}},)"
                        R"([["root","n1","0|h00000:"],{"parent":"n1","child":"n2","rank":"0|h"}],["a1"]])"),
              expected);
    EXPECT_EQ(read_bind_text(expected.to_json()), expected);
    EXPECT_EQ(read_bind_text(expected.to_compact_json()), expected);
}

TEST(ProjectBindReader, RepeatedNodeKeyKeepsTheLaterNode) {
    // Only the text reader is used, since the two readers are not required to agree on repeated
    // keys.
    const auto bind = read_bind_text(R"({"id":"b1","name":"Plot","nodes":{"s1":{"id":"first"},"s1":{"id":"second"}}})");
    ASSERT_TRUE(bind.has_value()) << bind.error();
    ASSERT_EQ(bind->nodes.size(), 1u);
    EXPECT_EQ(bind->nodes.at("s1").id, "second");
}

TEST(ProjectBindReader, UnknownMembersAreDropped) {
    const auto bind =
        read_bind(R"({"id":"b1","color":"red","name":"Plot","nodes":{"s1":{"id":"s1","color":[1,{"x":2}]}},)"
                  R"("edges":[{"parent":"root","child":"s1","rank":"0","color":null}]})");
    // The unknown `color` is gone from the bind, the node and the edge, while the node's defaults
    // have been filled in.
    EXPECT_EQ(
        bind.to_compact_json(),
        R"({"id":"b1","name":"Plot","nodes":{"s1":{"id":"s1","asset_id":null,"link_type":"","export_state":null}},)"
        R"("edges":[{"parent":"root","child":"s1","rank":"0"}],"primary_asset_ids":[]})");
}

TEST(ProjectBindReader, RecordsCheckNoConsistency) {
    // A dangling edge, a node no edge reaches, a cycle and a key that differs from the id.
    const auto bind =
        read_bind(R"({"id":"b1","name":"Plot","nodes":{"k":{"id":"other"}},)"
                  R"("edges":[{"parent":"x","child":"y","rank":"1"},{"parent":"y","child":"x","rank":"1"}]})");
    // A successful read therefore says nothing about the graph; code that walks the edges must
    // expect cycles and ids without a node.
    EXPECT_EQ(bind.nodes.at("k").id, "other");
    EXPECT_EQ(bind.edges.size(), 2u);
}

TEST(ProjectBindReader, Errors) {
    // Leaving a member out and giving null are different things: absent `nodes` reads as empty,
    // but null is a type error, as it is for link_type. Missing members are named in declaration
    // order, so an edge with only a child reports `parent`, not `rank`. A repeated member is
    // reported as soon as it is met, which is why the edge with two parents does not complain of
    // its missing child. Overlong arrays have a length message for values and "trailing
    // characters" for text.
    const ErrorCase cases[] = {
        {"bind integer", "5", "invalid type: integer `5`, expected struct ProjectBind"},
        {"bind null", "null", "invalid type: null, expected struct ProjectBind"},
        {"no id", R"({"name":"Plot"})", "missing field `id`"},
        {"no name", R"({"id":"b1","nodes":{}})", "missing field `name`"},
        {"null id", R"({"id":null,"name":"Plot"})", "invalid type: null, expected a string"},
        {"integer name", R"({"id":"b1","name":3})", "invalid type: integer `3`, expected a string"},
        {"nodes sequence", R"({"id":"b1","name":"Plot","nodes":[]})", "invalid type: sequence, expected a map"},
        {"nodes null", R"({"id":"b1","name":"Plot","nodes":null})", "invalid type: null, expected a map"},
        {"edges map", R"({"id":"b1","name":"Plot","edges":{}})", "invalid type: map, expected a sequence"},
        {"edges null", R"({"id":"b1","name":"Plot","edges":null})", "invalid type: null, expected a sequence"},
        {"primaries string", R"({"id":"b1","name":"Plot","primary_asset_ids":"a1"})",
         "invalid type: string \"a1\", expected a sequence"},
        {"primary integer", R"({"id":"b1","name":"Plot","primary_asset_ids":["a1",7]})",
         "invalid type: integer `7`, expected a string"},
        {"primary null", R"({"id":"b1","name":"Plot","primary_asset_ids":[null]})",
         "invalid type: null, expected a string"},
        {"bind array of one", R"(["b1"])", "invalid length 1, expected struct ProjectBind with 5 elements"},
        {"bind empty array", "[]", "invalid length 0, expected struct ProjectBind with 5 elements"},
        {"bind array too long (value)", R"(["b1","Plot",{},[],[],"x"])",
         "invalid length 6, expected fewer elements in array", Form::ValueOnly},
        {"bind array too long (text)", R"(["b1","Plot",{},[],[],"x"])", "trailing characters", Form::TextOnly},
        {"node integer", bind_with_node("5"), "invalid type: integer `5`, expected struct VirtualNode"},
        {"node string", bind_with_node(R"("s1")"), "invalid type: string \"s1\", expected struct VirtualNode"},
        {"node without id", bind_with_node(R"({"asset_id":"a"})"), "missing field `id`"},
        {"node empty array", bind_with_node("[]"), "invalid length 0, expected struct VirtualNode with 4 elements"},
        {"node array too long", bind_with_node(R"(["s1",null,"","wip",1])"),
         "invalid length 5, expected fewer elements in array", Form::ValueOnly},
        {"null link_type", bind_with_node(R"({"id":"s1","link_type":null})"), "invalid type: null, expected a string"},
        {"integer asset_id", bind_with_node(R"({"id":"s1","asset_id":5})"),
         "invalid type: integer `5`, expected a string"},
        {"boolean export_state", bind_with_node(R"({"id":"s1","export_state":true})"),
         "invalid type: boolean `true`, expected a string"},
        {"edge string", bind_with_edge(R"("root")"), "invalid type: string \"root\", expected struct BindEdge"},
        {"edge without rank", bind_with_edge(R"({"parent":"root","child":"s1"})"), "missing field `rank`"},
        {"edge without parent", bind_with_edge(R"({"child":"s1"})"), "missing field `parent`"},
        {"edge short array", bind_with_edge(R"(["root","s1"])"),
         "invalid length 2, expected struct BindEdge with 3 elements"},
        {"edge null rank", bind_with_edge(R"({"parent":"root","child":"s1","rank":null})"),
         "invalid type: null, expected a string"},
        {"edge array too long", bind_with_edge(R"(["root","s1","0","x"])"),
         "invalid length 4, expected fewer elements in array", Form::ValueOnly},
        {"duplicate bind id", R"({"id":"b1","id":"b2","name":"Plot"})", "duplicate field `id`", Form::TextOnly},
        {"duplicate nodes", R"({"id":"b1","name":"Plot","nodes":{},"nodes":{}})", "duplicate field `nodes`",
         Form::TextOnly},
        {"duplicate node member", bind_with_node(R"({"id":"s1","asset_id":"a","asset_id":"a"})"),
         "duplicate field `asset_id`", Form::TextOnly},
        {"duplicate edge member", bind_with_edge(R"({"parent":"root","parent":"root"})"), "duplicate field `parent`",
         Form::TextOnly},
    };
    records_test::expect_errors(cases, read_bind_text, read_bind_value);
}

TEST(ProjectBindReader, NestedErrorsPointIntoTheText) {
    // On the second line null fills columns 44 to 47, so the error points at its last letter. The
    // position counts within the whole text, not from the start of the node.
    auto bind = read_bind_text(
        "{\"id\": \"b1\", \"name\": \"Plot\",\n \"nodes\": {\"s1\": {\"id\": \"s1\", \"link_type\": null}}}");
    ASSERT_FALSE(bind.has_value());
    EXPECT_EQ(bind.error(), "invalid type: null, expected a string at line 2 column 47");
}
