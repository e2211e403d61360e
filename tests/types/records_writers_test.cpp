// The written forms of the project records, byte for byte.
#include "types/asset.hpp"
#include "types/asset_data.hpp"
#include "types/bind.hpp"
#include "types/project_metadata.hpp"

#include <gtest/gtest.h>

using namespace types;

namespace {

// The two times differ only in their last microsecond digits (456 and 471), which is enough to
// show created_at and updated_at written in each other's place.
ProjectMetadata sample_metadata() {
    return {"0193b7e2-5c1a-7f04-8d2e-6a1f0c9b4d37",
            "ostrel-novelist",
            "0.1.0",
            "長編第一稿",
            "2025-03-01T09:30:12.123456+09:00",
            "2025-03-01T09:30:12.123471+09:00"};
}

AssetMetadata pasted_image() {
    AssetMetadata record;
    record.id = "01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90";
    record.asset_type = "image";
    record.source = "relative";
    record.path = "resources/01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90.png";
    record.title = "Pasted Image 01952f3a";
    record.is_trashed = false;
    record.kind = AssetKind::Blob;
    record.created_at = "2025-03-01T09:30:12.123456+09:00";
    record.updated_at = "2025-03-01T09:30:12.123456+09:00";
    return record;
}

// The pretty form of pasted_image() up to and including the "meta" line. It ends after a comma and
// a newline, so a test must append the "note" member with its own two-space indent, whatever
// follows it, and the closing brace.
const char* const PASTED_IMAGE_HEAD = R"({
  "id": "01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90",
  "asset_type": "image",
  "source": "relative",
  "path": "resources/01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90.png",
  "title": "Pasted Image 01952f3a",
  "is_trashed": false,
  "kind": "blob",
  "created_at": "2025-03-01T09:30:12.123456+09:00",
  "updated_at": "2025-03-01T09:30:12.123456+09:00",
  "meta": null,
)";

}  // namespace

TEST(ProjectMetadataWriter, PrettyFormIsTheStoredFile) {
    // Fixes the two-space indent, the member order, the unescaped Japanese name and the absence of
    // a newline after the closing brace.
    EXPECT_EQ(sample_metadata().to_json(), R"({
  "id": "0193b7e2-5c1a-7f04-8d2e-6a1f0c9b4d37",
  "software": "ostrel-novelist",
  "version": "0.1.0",
  "name": "長編第一稿",
  "created_at": "2025-03-01T09:30:12.123456+09:00",
  "updated_at": "2025-03-01T09:30:12.123471+09:00"
})");
}

TEST(ProjectMetadataWriter, EmptyTextsStillGiveEightLines) {
    // Empty strings are written as "" and not left out: six member lines and the two braces make
    // the eight lines.
    EXPECT_EQ(ProjectMetadata{}.to_json(),
              "{\n  \"id\": \"\",\n  \"software\": \"\",\n  \"version\": \"\",\n  \"name\": \"\",\n"
              "  \"created_at\": \"\",\n  \"updated_at\": \"\"\n}");
}

TEST(ProjectMetadataWriter, CompactFormHasNoWhiteSpace) {
    EXPECT_EQ(sample_metadata().to_compact_json(),
              R"({"id":"0193b7e2-5c1a-7f04-8d2e-6a1f0c9b4d37","software":"ostrel-novelist","version":"0.1.0",)"
              R"("name":"長編第一稿","created_at":"2025-03-01T09:30:12.123456+09:00",)"
              R"("updated_at":"2025-03-01T09:30:12.123471+09:00"})");
}

TEST(RecordWriters, EscapeOnlyWhatJsonRequires) {
    ProjectMetadata record;
    record.name = "q\" b\\ \b\f\n\r\t \x01\x1f\x7f / é";
    // The middle piece is an ordinary literal because a raw one would hold the four characters
    // \x7f instead of the single byte.
    EXPECT_EQ(record.to_compact_json(), R"({"id":"","software":"","version":"","name":"q\" b\\ \b\f\n\r\t \u0001\u001f)"
                                        "\x7f / é"
                                        R"(","created_at":"","updated_at":""})");
}

TEST(ProjectBindWriter, PrettyFormIsTheBindFile) {
    ProjectBind bind;
    bind.id = "0193b7e2-6d10-7a55-b1c4-2e9f8a7b6c50";
    bind.name = "Main Bind";
    // The map key and the node's own id carry the same text, and the writer puts out both: the key
    // as the member name and the id again inside the node.
    bind.nodes["0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f"] = {"0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f",
                                                          "0193b7e3-0b77-7d01-8f3a-1c2b3d4e5f60", "primary", "wip"};
    bind.edges.push_back({"root", "0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f", "0|h00000:"});
    bind.primary_asset_ids.push_back("0193b7e3-0b77-7d01-8f3a-1c2b3d4e5f60");
    EXPECT_EQ(bind.to_json(), R"({
  "id": "0193b7e2-6d10-7a55-b1c4-2e9f8a7b6c50",
  "name": "Main Bind",
  "nodes": {
    "0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f": {
      "id": "0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f",
      "asset_id": "0193b7e3-0b77-7d01-8f3a-1c2b3d4e5f60",
      "link_type": "primary",
      "export_state": "wip"
    }
  },
  "edges": [
    {
      "parent": "root",
      "child": "0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f",
      "rank": "0|h00000:"
    }
  ],
  "primary_asset_ids": [
    "0193b7e3-0b77-7d01-8f3a-1c2b3d4e5f60"
  ]
})");
    // The same bind without white space. Members and their order match the pretty form, so the two
    // layouts differ in spacing alone.
    EXPECT_EQ(bind.to_compact_json(),
              R"({"id":"0193b7e2-6d10-7a55-b1c4-2e9f8a7b6c50","name":"Main Bind","nodes":{)"
              R"("0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f":{"id":"0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f",)"
              R"("asset_id":"0193b7e3-0b77-7d01-8f3a-1c2b3d4e5f60","link_type":"primary","export_state":"wip"}},)"
              R"("edges":[{"parent":"root","child":"0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f","rank":"0|h00000:"}],)"
              R"("primary_asset_ids":["0193b7e3-0b77-7d01-8f3a-1c2b3d4e5f60"]})");
}

TEST(ProjectBindWriter, EmptyBindAndBareNode) {
    ProjectBind bind{"b1", "Plot", {}, {}, {}};
    // Empty containers stay on their line as {} and [], with no line break between the brackets.
    EXPECT_EQ(bind.to_json(), R"({
  "id": "b1",
  "name": "Plot",
  "nodes": {},
  "edges": [],
  "primary_asset_ids": []
})");
    // Separates an absent value from an empty one: the two unset optionals are written as null,
    // while the empty link_type stays "". No member is dropped.
    bind.nodes["s1"] = VirtualNode{"s1", std::nullopt, "", std::nullopt};
    EXPECT_EQ(bind.to_compact_json(),
              R"({"id":"b1","name":"Plot","nodes":{"s1":{"id":"s1","asset_id":null,"link_type":"",)"
              R"("export_state":null}},"edges":[],"primary_asset_ids":[]})");
}

TEST(BindDescriptorWriter, Compact) {
    EXPECT_EQ((BindDescriptor{"b1", "第一部"}).to_compact_json(), R"({"id":"b1","name":"第一部"})");
}

TEST(AssetMetadataWriter, PrettyFormIsTheRecordFile) {
    EXPECT_EQ(pasted_image().to_json(), std::string(PASTED_IMAGE_HEAD) + "  \"note\": null\n}");
}

TEST(AssetMetadataWriter, TodosAreWrittenOnlyWhenPresent) {
    auto record = pasted_image();
    record.todos = std::vector<AssetTodoItem>{{"t1", "check the caption", false}};
    EXPECT_EQ(record.to_json(), std::string(PASTED_IMAGE_HEAD) + R"(  "note": null,
  "todos": [
    {
      "id": "t1",
      "text": "check the caption",
      "done": false
    }
  ]
})");
    // An empty list counts as present and is written as [], unlike the unset list below, which
    // leaves no member at all.
    record.todos = std::vector<AssetTodoItem>{};
    EXPECT_EQ(record.to_json(), std::string(PASTED_IMAGE_HEAD) + "  \"note\": null,\n  \"todos\": []\n}");
    // An unset is_trashed must come out as null and not as false, so a reader can tell "not
    // stated" from "not trashed".
    record.is_trashed.reset();
    record.todos.reset();
    const auto compact = record.to_compact_json();
    EXPECT_EQ(compact, R"({"id":"01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90","asset_type":"image","source":"relative",)"
                       R"("path":"resources/01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90.png","title":"Pasted Image 01952f3a",)"
                       R"("is_trashed":null,"kind":"blob","created_at":"2025-03-01T09:30:12.123456+09:00",)"
                       R"("updated_at":"2025-03-01T09:30:12.123456+09:00","meta":null,"note":null})");
}

TEST(AssetMetadataWriter, NestedValuesIndentOneLevelDeeper) {
    auto record = pasted_image();
    record.kind = AssetKind::Composite;
    // The keys are out of alphabetical order on purpose: z, a, e must come back in that order. The
    // number 1.0 must keep its fraction and not shrink to 1.
    record.meta = json::Value::parse(R"({"z": 1, "a": [1.0, {}], "e": []})");
    record.note = "メモ";
    // The nested value carries on from the depth of its member: "z" is indented by four spaces and
    // the elements of "a" by six. Empty containers inside it still take a single line.
    EXPECT_EQ(record.to_json(), R"({
  "id": "01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90",
  "asset_type": "image",
  "source": "relative",
  "path": "resources/01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90.png",
  "title": "Pasted Image 01952f3a",
  "is_trashed": false,
  "kind": "composite",
  "created_at": "2025-03-01T09:30:12.123456+09:00",
  "updated_at": "2025-03-01T09:30:12.123456+09:00",
  "meta": {
    "z": 1,
    "a": [
      1.0,
      {}
    ],
    "e": []
  },
  "note": "メモ"
})");
}

TEST(ProjectAssetsWriter, MapOfRecords) {
    ProjectAssets bundle;
    EXPECT_EQ(bundle.to_compact_json(), R"({"assets":{}})");
    auto record = pasted_image();
    record.id = "a";
    bundle.assets["a"] = record;
    // Builds the expected text from the record's own compact form, so this checks only the
    // wrapping: the "assets" member and the map key in front of an unchanged record.
    EXPECT_EQ(bundle.to_compact_json(), R"({"assets":{"a":)" + record.to_compact_json() + "}}");
}

TEST(GetAssetDataResponseWriter, Compact) {
    // The bytes are written as an array of decimal numbers, not as encoded text, and an unknown
    // total size as null.
    EXPECT_EQ((GetAssetDataResponse{"image/png", {137, 80, 78, 71}, std::nullopt}).to_compact_json(),
              R"({"mime_type":"image/png","data":[137,80,78,71],"total_size":null})");
    // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value. A writer that went
    // through a signed integer or a double would not reproduce these digits.
    EXPECT_EQ((GetAssetDataResponse{"application/octet-stream", {}, 18446744073709551615ull}).to_compact_json(),
              R"({"mime_type":"application/octet-stream","data":[],"total_size":18446744073709551615})");
}

TEST(ProjectBindFirstNode, LowestRankUnderRoot) {
    struct Case {
        const char* name;
        std::vector<BindEdge> edges;
        std::optional<std::string> expected;
    };
    // The answer is the child of the lowest-ranked edge whose parent is exactly "root". In the
    // first case "0|a" is the lowest rank, but its parent is "a", so "0|h" wins and gives "b".
    // Ranks compare byte by byte as unsigned values: 0xc3 is 195 and sorts after 'z' (122),
    // whereas as a signed char it would be negative and sort first. A rank that is a prefix of
    // another comes before it, and equal ranks keep the earlier edge.
    const Case cases[] = {
        {"lowest rank wins", {{"root", "a", "0|i"}, {"root", "b", "0|h"}, {"a", "c", "0|a"}}, "b"},
        {"tie keeps list order", {{"root", "a", "0|h"}, {"root", "b", "0|h"}}, "a"},
        {"no top level", {{"a", "c", "0|a"}}, std::nullopt},
        {"Root is not root", {{"Root", "a", "0|a"}, {"root", "b", "0|z"}}, "b"},
        {"digit order", {{"root", "a", "0|h00001:"}, {"root", "b", "0|h00000:"}}, "b"},
        {"prefix first", {{"root", "a", "0|h0"}, {"root", "b", "0|h"}}, "b"},
        {"bytes are unsigned", {{"root", "a", "\xc3\xa9"}, {"root", "b", "z"}}, "b"},
        {"missing node still named", {{"root", "ghost", "0"}}, "ghost"},
    };
    for (const auto& c : cases) {
        // The only node in the map is "x", which no edge mentions. The results therefore come from
        // the edges alone, and "ghost" is returned although the map has no such node.
        ProjectBind bind{"b", "B", {{"x", VirtualNode{"x", std::nullopt, "", std::nullopt}}}, c.edges, {}};
        EXPECT_EQ(bind.find_first_node_id(), c.expected) << c.name;
    }
}
