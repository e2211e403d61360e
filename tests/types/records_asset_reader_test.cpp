/*
 * Pins down the JSON contract of asset records, of maps of them and of the project bundle that
 * holds such a map. Inputs are mostly built by splicing raw JSON into one minimal record, then
 * read both from text and from a parsed value. Accepted records are compared through their compact
 * output, which fixes member order, number form and the treatment of absent members. Rejected
 * inputs are tables of exact messages, with rows marked where the two readers are expected to
 * differ.
 */
#include "types/asset.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "records_reader_cases.hpp"

using namespace types;
using records_test::ErrorCase;
using records_test::Form;

namespace {

// This and the next function give the two static readers one plain shape, which read_both and
// expect_errors take as arguments.
Result<AssetMetadata> read_asset_text(std::string_view text) { return AssetMetadata::from_json(text); }
Result<AssetMetadata> read_asset_value(json::Value value) { return AssetMetadata::from_value(std::move(value)); }

// For inputs both readers must accept. The lambda hands read_both a printable form of the record,
// since it knows nothing of AssetMetadata itself.
AssetMetadata read_asset(const std::string& input) {
    return records_test::read_both(input, read_asset_text, read_asset_value,
                                   [](const AssetMetadata& record) { return record.to_compact_json(); });
}

// A record object with the required members, followed by `extra` members.
std::string record_with(const std::string& extra) {
    return R"({"id":"i","asset_type":"image","source":"relative","path":"resources/a.png","title":"A",)"
           R"("kind":"blob","created_at":"t0","updated_at":"t1")" +
           (extra.empty() ? std::string() : "," + extra) + "}";
}

const char* const REQUIRED_COMPACT =
    R"({"id":"i","asset_type":"image","source":"relative","path":"resources/a.png","title":"A",)"
    R"("is_trashed":null,"kind":"blob","created_at":"t0","updated_at":"t1","meta":null,"note":null)";

}  // namespace

TEST(AssetMetadataReader, AbsentOptionalsAreWrittenAsNullExceptTodos) {
    // The first pass leaves the four optional members out, the second gives them as null; both
    // must read as unset.
    for (const std::string extra : {"", R"("is_trashed":null,"meta":null,"note":null,"todos":null)"}) {
        const auto record = read_asset(record_with(extra));
        EXPECT_FALSE(record.is_trashed.has_value());
        EXPECT_FALSE(record.meta.has_value());
        EXPECT_FALSE(record.note.has_value());
        EXPECT_FALSE(record.todos.has_value());
        EXPECT_EQ(record.to_compact_json(), std::string(REQUIRED_COMPACT) + "}");
    }
}

TEST(AssetMetadataReader, TodoLists) {
    // An empty list is not the same as no list: it is kept and written as [].
    EXPECT_EQ(read_asset(record_with(R"("todos":[])")).to_compact_json(),
              std::string(REQUIRED_COMPACT) + R"(,"todos":[]})");
    // The three items show an object without `done`, a full array and an array that stops after
    // the text. Where `done` is absent it reads as false, and on output it is written out.
    const auto record = read_asset(record_with(R"("todos":[{"id":"a","text":"b"},["c","d",true],["e","f"]])"));
    ASSERT_TRUE(record.todos.has_value());
    EXPECT_EQ(*record.todos, (std::vector<AssetTodoItem>{{"a", "b", false}, {"c", "d", true}, {"e", "f", false}}));
    EXPECT_EQ(record.to_compact_json(),
              std::string(REQUIRED_COMPACT) +
                  R"(,"todos":[{"id":"a","text":"b","done":false},)"
                  R"({"id":"c","text":"d","done":true},{"id":"e","text":"f","done":false}]})");
}

TEST(AssetMetadataReader, MetaAndNoteRoundTripExactly) {
    const std::string meta = R"({"z":1,"a":1.0,"m":{"k":[-3,0.5,1e20,18446744073709551615,"\u00e9\n"]},"e":{}})";
    const auto record = read_asset(record_with(R"("meta":)" + meta + R"(,"note":[2.0,null,false,"メモ"])"));
    // The expected text is cut just before "meta", because the constant goes on with null for both
    // members that this record sets.
    EXPECT_EQ(record.to_compact_json(),
              std::string(REQUIRED_COMPACT).substr(0, std::string(REQUIRED_COMPACT).find(R"("meta")")) +
                  R"("meta":{"z":1,"a":1.0,"m":{"k":[-3,0.5,1e20,18446744073709551615,"é\n"]},"e":{}},)"
                  R"("note":[2.0,null,false,"メモ"]})");
    // Reads the indented form back too, so both layouts must carry the same content.
    EXPECT_EQ(read_asset_text(record.to_json())->to_compact_json(), record.to_compact_json());
}

TEST(AssetMetadataReader, UnknownMembersAreDropped) {
    // The `kind` inside the unknown `extra` object must be skipped with it and not be taken for
    // the record's own.
    EXPECT_EQ(read_asset(record_with(R"("color":[1,2],"extra":{"kind":5})")).to_compact_json(),
              std::string(REQUIRED_COMPACT) + "}");
}

TEST(AssetMetadataReader, KindForms) {
    // The position is found in one string and used in another, which works because both calls
    // build equal text. The length 6 covers blob with its two quotes.
    EXPECT_EQ(read_asset(record_with("").replace(record_with("").find("\"blob\""), 6, "\"composite\"")).kind,
              AssetKind::Composite);
    // An enum name may also be the single key of a map whose value is null; the second spelling
    // checks that inner spaces do not matter.
    for (const char* kind : {R"({"composite":null})", R"({ "composite" : null })"}) {
        std::string input = record_with("");
        input.replace(input.find("\"blob\""), 6, kind);
        EXPECT_EQ(read_asset(input).kind, AssetKind::Composite) << kind;
    }
    std::string input = record_with("");
    input.replace(input.find("\"blob\""), 6, R"({"blob":null})");
    EXPECT_EQ(read_asset(input).kind, AssetKind::Blob);
}

TEST(AssetMetadataReader, ArrayForm) {
    const auto record = read_asset(R"(["i","image","relative","resources/a.png","A",null,"blob","t0","t1",null,null])");
    EXPECT_EQ(record.to_compact_json(), std::string(REQUIRED_COMPACT) + "}");
    const auto full = read_asset(R"(["i","image","relative","resources/a.png","A",true,"composite","t0","t1",)"
                                 R"({"format":"mp4"},"n",[["t","x"]]])");
    EXPECT_EQ(full.is_trashed, true);
    EXPECT_EQ(full.kind, AssetKind::Composite);
    EXPECT_EQ(full.meta->dump(), R"({"format":"mp4"})");
    EXPECT_EQ(full.note->dump(), R"("n")");
    EXPECT_EQ(full.todos, (std::vector<AssetTodoItem>{{"t", "x", false}}));
}

TEST(AssetMetadataReader, WrittenFormsReadBackEqual) {
    AssetMetadata record;
    record.id = "01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90";
    record.asset_type = "text";
    record.source = "relative";
    record.path = "nodes/01952f3a-7c41-7d2e-9a0b-3f6c2d1e8a90.json";
    // The title mixes non-ASCII characters with a tab and a quote, which the writer has to escape
    // and the reader to restore.
    record.title = "第一章「邂逅」\t\"";
    record.is_trashed = true;
    record.kind = AssetKind::Composite;
    record.created_at = "2025-03-01T09:30:12+09:00";
    record.updated_at = "2025-03-01T09:30:12.123+09:00";
    // Key b stands before a, so a writer that sorted keys would show up in the text comparison
    // below.
    record.meta = json::Value::parse(R"({"b":[1,2.5],"a":null})");
    record.note = json::Value("メモ");
    record.todos = std::vector<AssetTodoItem>{{"t1", "推敲", true}, {"t2", "", false}};
    for (const auto& text : {record.to_json(), record.to_compact_json()}) {
        auto back = read_asset_text(text);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, record);
        // Comparing the text as well as the record checks that a second write gives identical
        // output.
        EXPECT_EQ(back->to_json(), record.to_json());
    }
    EXPECT_NE(record.to_json().find("第一章「邂逅」"), std::string::npos);
}

TEST(AssetMetadataReader, Errors) {
    // Variant names are case-sensitive, so a capital letter alone makes the kind unknown.
    std::string wrong_kind = record_with("");
    wrong_kind.replace(wrong_kind.find("\"blob\""), 6, "\"Composite\"");
    // Puts raw JSON in place of the kind, which allows values that are not strings, such as 3 or
    // {}.
    auto with_kind = [](const char* kind) {
        std::string input = record_with("");
        input.replace(input.find("\"blob\""), 6, kind);
        return input;
    };
    // The readers differ on some malformed shapes: an integer kind is "expected value" in text but
    // a type error as a value, and a thirteenth array element is "trailing characters" in text but
    // a length error as a value. Repeated members and broken syntax are checked on text alone. The
    // 200 nested arrays exceed the text reader's depth limit, even though `meta` takes free-form
    // JSON. The replaced lengths include the quotes: 17 for the path, 3 for the title.
    const ErrorCase cases[] = {
        {"integer", "5", "invalid type: integer `5`, expected struct AssetMetadata"},
        {"string", R"("x")", "invalid type: string \"x\", expected struct AssetMetadata"},
        {"no id", R"({"asset_type":"image"})", "missing field `id`"},
        {"no created_at",
         R"({"id":"i","asset_type":"image","source":"relative","path":"p","title":"A",)"
         R"("kind":"blob","updated_at":"t1"})",
         "missing field `created_at`"},
        {"no kind",
         R"({"id":"i","asset_type":"image","source":"relative","path":"p","title":"A",)"
         R"("created_at":"t0","updated_at":"t1"})",
         "missing field `kind`"},
        {"integer title", record_with("").replace(record_with("").find(R"("A")"), 3, "5"),
         "invalid type: integer `5`, expected a string"},
        {"null path", record_with("").replace(record_with("").find(R"("resources/a.png")"), 17, "null"),
         "invalid type: null, expected a string"},
        {"string is_trashed", record_with(R"("is_trashed":"false")"),
         "invalid type: string \"false\", expected a boolean"},
        {"integer is_trashed", record_with(R"("is_trashed":0)"), "invalid type: integer `0`, expected a boolean"},
        {"unknown kind", wrong_kind, "unknown variant `Composite`, expected `blob` or `composite`"},
        {"empty kind", with_kind(R"("")"), "unknown variant ``, expected `blob` or `composite`"},
        {"unknown kind key", with_kind(R"({"Blob":null})"), "unknown variant `Blob`, expected `blob` or `composite`"},
        {"kind with content", with_kind(R"({"blob":1})"), "invalid type: integer `1`, expected unit"},
        {"kind integer", with_kind("3"), "invalid type: integer `3`, expected string or map", Form::ValueOnly},
        {"kind integer (text)", with_kind("3"), "expected value", Form::TextOnly},
        {"kind empty object", with_kind("{}"), "invalid value: map, expected map with a single key", Form::ValueOnly},
        {"kind two keys", with_kind(R"({"blob":null,"composite":null})"),
         "invalid value: map, expected map with a single key", Form::ValueOnly},
        {"todos map", record_with(R"("todos":{})"), "invalid type: map, expected a sequence"},
        {"todo integer", record_with(R"("todos":[5])"), "invalid type: integer `5`, expected struct AssetTodoItem"},
        {"todo without text", record_with(R"("todos":[{"id":"a"}])"), "missing field `text`"},
        {"todo short array", record_with(R"("todos":[["a"]])"),
         "invalid length 1, expected struct AssetTodoItem with 3 elements"},
        {"todo long array", record_with(R"("todos":[["a","b",true,1]])"),
         "invalid length 4, expected fewer elements in array", Form::ValueOnly},
        {"todo done string", record_with(R"("todos":[{"id":"a","text":"b","done":"yes"}])"),
         "invalid type: string \"yes\", expected a boolean"},
        {"todo done null", record_with(R"("todos":[{"id":"a","text":"b","done":null}])"),
         "invalid type: null, expected a boolean"},
        {"short array", R"(["i","image","relative","resources/a.png","A",null,"blob","t0","t1",null])",
         "invalid length 10, expected struct AssetMetadata with 12 elements"},
        {"empty array", "[]", "invalid length 0, expected struct AssetMetadata with 12 elements"},
        {"long array (value)", R"(["i","image","relative","p","A",null,"blob","t0","t1",null,null,null,1])",
         "invalid length 13, expected fewer elements in array", Form::ValueOnly},
        {"long array (text)", R"(["i","image","relative","p","A",null,"blob","t0","t1",null,null,null,1])",
         "trailing characters", Form::TextOnly},
        {"duplicate title", record_with(R"("title":"B")"), "duplicate field `title`", Form::TextOnly},
        {"duplicate todos", record_with(R"("todos":[],"todos":[])"), "duplicate field `todos`", Form::TextOnly},
        {"duplicate todo id", record_with(R"("todos":[{"id":"a","id":"a"}])"), "duplicate field `id`", Form::TextOnly},
        {"trailing text", record_with("") + "}", "trailing characters", Form::TextOnly},
        {"unterminated string", R"({"id":"i)", "EOF while parsing a string", Form::TextOnly},
        {"missing colon", R"({"id" "i"})", "expected `:`", Form::TextOnly},
        {"deep meta", record_with(R"("meta":)" + std::string(200, '[') + std::string(200, ']')),
         "recursion limit exceeded", Form::TextOnly},
    };
    records_test::expect_errors(cases, read_asset_text, read_asset_value);
}

TEST(AssetMetadataReader, MapOfRecords) {
    const std::string record = record_with("");
    // Both keys hold the same record with id "i", so reading key "j" shows which of the two names
    // wins.
    auto map = AssetMetadata::map_from_json(R"({"i":)" + record + R"(,"j":)" + record + "}");
    ASSERT_TRUE(map.has_value()) << map.error();
    EXPECT_EQ(map->size(), 2u);
    EXPECT_EQ(map->at("j").id, "i");  // the key is not checked against the record

    std::string later = record_with("");
    later.replace(later.find(R"("A")"), 3, R"("later")");
    // A repeated map key is not an error, unlike a repeated record member: the later entry
    // replaces the earlier one, so the title is "later", not "A".
    auto repeated = AssetMetadata::map_from_json(R"({"i":)" + record + R"(,"i":)" + later + "}");
    ASSERT_TRUE(repeated.has_value()) << repeated.error();
    EXPECT_EQ(repeated->at("i").title, "later");

    // A fault inside an entry is reported with the record's own message, without naming the map
    // key.
    const ErrorCase cases[] = {
        {"sequence", "[]", "invalid type: sequence, expected a map"},
        {"null", "null", "invalid type: null, expected a map"},
        {"bad record", R"({"i":{"id":"i"}})", "missing field `asset_type`"},
    };
    records_test::expect_errors(
        cases, [](std::string_view text) { return AssetMetadata::map_from_json(text); },
        [](json::Value value) { return AssetMetadata::map_from_value(std::move(value)); });
}

TEST(ProjectAssetsReader, Bundle) {
    // Spaces around the document and inside it are accepted, and an empty map is a valid bundle.
    auto empty = ProjectAssets::from_json(R"( {"assets": {}} )");
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->assets.empty());

    // An unknown member stands before `assets`, so the reader has to step over it to reach the
    // map.
    const std::string text = R"({"other":1,"assets":{"i":)" + record_with(R"("meta":{"format":"mp4"})") + "}}";
    auto from_text = ProjectAssets::from_json(text);
    auto from_value = ProjectAssets::from_value(*json::parse(text));
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_text, *from_value);
    EXPECT_EQ(from_text->to_compact_json(), R"({"assets":{"i":)" + from_text->assets.at("i").to_compact_json() + "}}");
    EXPECT_EQ(ProjectAssets::from_json(from_text->to_json()), *from_text);
    // In array form the bundle has one element, the map itself, so [{}] is a bundle without assets
    // and not a list of one.
    EXPECT_EQ(ProjectAssets::from_json("[{}]")->assets.size(), 0u);

    const ErrorCase cases[] = {
        {"integer", "5", "invalid type: integer `5`, expected struct ProjectAssets"},
        {"no assets", "{}", "missing field `assets`"},
        {"assets sequence", R"({"assets":[]})", "invalid type: sequence, expected a map"},
        {"empty array", "[]", "invalid length 0, expected struct ProjectAssets with 1 element"},
        {"long array", "[{},{}]", "invalid length 2, expected fewer elements in array", Form::ValueOnly},
        {"duplicate assets", R"({"assets":{},"assets":{}})", "duplicate field `assets`", Form::TextOnly},
        {"bad record", R"({"assets":{"i":5}})", "invalid type: integer `5`, expected struct AssetMetadata"},
    };
    records_test::expect_errors(
        cases, [](std::string_view t) { return ProjectAssets::from_json(t); },
        [](json::Value v) { return ProjectAssets::from_value(std::move(v)); });
}

TEST(AssetMetadataReader, TextErrorsCarryThePosition) {
    // The missing member is noticed only when the object ends, so the position is that of the
    // closing brace. Lines and columns count from 1.
    auto result = read_asset_text("{\n\"id\": \"i\"\n}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "missing field `asset_type` at line 3 column 1");
}
