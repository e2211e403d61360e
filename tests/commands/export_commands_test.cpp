// Manual exports through ov-ipc on a real project: a corpus text imported into a project made
// by cmd_create_project, opened, and exported in every format and encoding into "exports" and
// into a folder of its own; the files read back with our Shift_JIS decoder and with unrtf,
// and the export history read from the real "statistics.db".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "statistics_db/pool.hpp"
#include "support/app_backend.hpp"
#include "support/corpus.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"
#include "text/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using test_support::read_file;
using test_support::run_ov_ipc;
using test_support::TempDir;
using test_support::write_file;

using test_support::invoke;
// A script step set behind each command in this fixture. With one command finished before the next
// begins, the replies keep the script's order, and the tests rely on that order when they match
// replies to requests by index.
const Value AWAIT = {{"await", true}};
// Each export built by args() asks for these four states together, so no test here depends on
// filtering by state.
const Value STATES = {"outline", "candidate", "wip", "ready"};

// The document's text as unrtf reads it. Its text output prints "?" for every character
// beyond Latin-1, so this takes its HTML output and resolves the character references.
std::string unrtf_text(const fs::path& file) {
    // The quotes hold a path with spaces together as one shell argument, so the path itself must
    // not contain a single quote. Messages on stderr are dropped to keep them out of a test's
    // output.
    const std::string command = "unrtf --html '" + file.string() + "' 2>/dev/null";
    // If popen fails the pointer is null: the loop below is skipped, pclose is not called, and the
    // result is an empty string. The exit status is not looked at, so a missing unrtf also shows
    // up as text that is not found.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string html;
    char buffer[4096];
    // fread answers 0 at the end of the stream and on an error, and either one ends the loop.
    // Appending exactly n bytes matters because the last block is usually shorter than the buffer.
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) html.append(buffer, n);
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        // An "&" with no ";" anywhere after it cannot be a reference and is copied like any other
        // character. Tags are copied too, so a caller must search for a run of text that no tag
        // interrupts.
        const auto end = html.find(';', i);
        if (html[i] != '&' || end == std::string::npos) {
            out += html[i++];
            continue;
        }
        const std::string entity = html.substr(i + 1, end - i - 1);
        // A numeric reference is read as decimal: "&#12354;" gives the entity "#12354", stoul
        // makes 12354 of it, and U+3042 (あ) is appended as UTF-8. A hexadecimal reference would
        // make stoul throw. A name not in the list below is put back unchanged.
        if (entity.starts_with('#'))
            text::utf8::encode(static_cast<char32_t>(std::stoul(entity.substr(1))), out);
        else
            out += entity == "lt" ? "<" : entity == "gt" ? ">" : entity == "amp" ? "&" : "&" + entity + ";";
        // Going on behind the ";" means decoded text is not scanned again: "&amp;lt;" becomes
        // "&lt;" and not "<".
        i = end + 1;
    }
    return out;
}

// One project folder with the corpus text (and a line Shift_JIS cannot hold) imported, and a
// bind whose edges run in a circle; each test opens it in a fresh ov-ipc run.
class ExportCommands : public ::testing::Test {
protected:
    // Runs ov-ipc once to build the project on disk. The tests then start their own runs, so what
    // they see has been through the files.
    void SetUp() override {
        OSTREL_SKIP_WITHOUT_CORPUS();
        // Kept apart from the corpus text, so that one bind fails in Shift_JIS while the other can
        // be exported in both encodings.
        write_file(dir_ / "emoji.txt", "絵文字🙂の行\n");
        // The imports name the project by its path, so the project has to exist before they run;
        // the waits between the steps see to that.
        auto run = run_ov_ipc(
            dir_.path(), {invoke("cmd_create_project", {{"path", dir_.path().string()}, {"name", "novel"}}), AWAIT,
                          invoke("import_txt_file", {{"projectPath", project_.string()},
                                                     {"filePath", std::string(OSTREL_CORPUS_DIR) + "/rashomon.txt"}}),
                          AWAIT,
                          invoke("import_txt_file",
                                 {{"projectPath", project_.string()}, {"filePath", (dir_ / "emoji.txt").string()}}),
                          AWAIT});
        const auto imports = run.replies("import_txt_file");
        // The count is checked before the replies are indexed. A fatal failure in SetUp also keeps
        // the test body from running with empty bind ids.
        ASSERT_EQ(imports.size(), 2u) << run.stderr_text;
        ASSERT_TRUE(imports[0].contains("ok")) << imports[0].dump();
        ASSERT_TRUE(imports[1].contains("ok")) << imports[1].dump();
        novel_ = imports[0]["ok"]["bind_id"];
        emoji_ = imports[1]["ok"]["bind_id"];
        // The edges run root to a, a to b and b back to a, so "a" has two parents. A walk from the
        // root that did not remember its nodes would never end. The file is written between two
        // runs, so the next one reads it from disk.
        write_file(project_ / "binds" / "cycle.json",
                   R"({"id":"cycle","name":"c","nodes":{"a":{"id":"a"},"b":{"id":"b"}},)"
                   R"("edges":[{"parent":"root","child":"a","rank":"a"},{"parent":"a","child":"b","rank":"a"},)"
                   R"({"parent":"b","child":"a","rank":"a"}]})");
        // Made up front, so the local exports do not depend on the command creating the folder.
        fs::create_directories(local_);
    }

    // Opens the project, runs the exports, and answers each one's reply.
    std::vector<Value> run_exports(const std::vector<Value>& exports) {
        // The export arguments carry no project path: the command works on the project that is
        // open, so opening must have finished before the first export.
        std::vector<Value> script = {invoke("cmd_open_project", {{"path", project_.string()}}), AWAIT};
        for (const auto& args : exports) script.insert(script.end(), {invoke("cmd_run_export", args), AWAIT});
        // The run is kept in last_ so that a test can also look at its log output after the
        // replies.
        last_ = run_ov_ipc(dir_.path(), script);
        EXPECT_TRUE(last_.replies("cmd_open_project").at(0).contains("ok")) << last_.replies("cmd_open_project")[0];
        return last_.replies("cmd_run_export");
    }
    // A null plan_id is left out of the request, so passing nullptr and passing nothing send the
    // same JSON. Null options are sent as they are, which one of the refusals below needs.
    Value args(const std::string& format, const std::string& bind, Value options, Value plan_id = nullptr) const {
        Value out = {{"format", format},
                     {"target", "exports"},
                     {"targetBindId", bind},
                     {"includeExportStates", STATES},
                     {"options", std::move(options)}};
        if (!plan_id.is_null()) out["planId"] = std::move(plan_id);
        return out;
    }
    // Takes the options by value and adds the chosen folder. The target stays "exports" until the
    // caller changes it to "local".
    Value local(Value options) const {
        options["local_path"] = local_.string();
        return options;
    }

    // Must stay the first member: project_ and local_ are built from it, and members are
    // initialised in the order of their declaration.
    TempDir dir_;
    fs::path project_ = dir_ / "novel";
    fs::path local_ = dir_ / "chosen";
    std::string novel_, emoji_;
    test_support::OvIpcRun last_;
};

// Begins with the ideographic space of the paragraph indent and ends with 下人, the first word with
// a reading. In the plain format the reading follows at once in brackets; in the Aozora format a
// "｜" stands before 下人, so this constant cannot be used there.
const std::string FIRST_LINE = "　ある日の暮方の事である。一人の下人";

TEST_F(ExportCommands, WritesEveryFormatAndEncodingIntoExportsAndALocalFolder) {
    // The target is overwritten after args() has set it, and the folder travels inside the
    // options.
    auto with_local = [&](std::string format, Value options) {
        auto a = args(format, novel_, local(std::move(options)));
        a["target"] = "local";
        return a;
    };
    // txt and aozora share the extension "txt", so the aozora exports get a name of their own;
    // under the default name "export" they would land on the same path as a plain one. The
    // encoding is accepted in either case, and the unknown key "fileName" is ignored, which is why
    // the last path is still export.rtf.
    const auto replies = run_exports({
        args("txt", novel_, Value::object()),
        args("aozora", novel_, {{"file_name", "青空"}}),
        args("rtf", novel_, Value::object()),
        with_local("txt", {{"file_name", "plain"}, {"encoding", "shift_jis"}}),
        with_local("aozora", {{"file_name", "青空"}, {"encoding", "SHIFT_JIS"}}),
        with_local("rtf", {{"encoding", "shift_jis"}, {"ruby_style", "html"}, {"fileName", "ignored"}}),
    });
    ASSERT_EQ(replies.size(), 6u);
    // In the order of the requests above; the loop below pairs the two lists by index.
    const std::vector<fs::path> paths = {
        project_ / "exports" / "export.txt",
        project_ / "exports" / "青空.txt",
        project_ / "exports" / "export.rtf",
        local_ / "plain.txt",
        local_ / "青空.txt",
        local_ / "export.rtf",
    };
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], (Value{{"reply", "cmd_run_export"}, {"ok", paths[i].string()}})) << i;

    const std::string plain = read_file(paths[0]);
    const std::string aozora = read_file(paths[1]);
    EXPECT_TRUE(text::encoding::is_valid_utf8(plain));
    // rfind with position 0 can match only at the very start, so this asks whether the text starts
    // with the mark without searching all of it.
    EXPECT_NE(plain.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
    EXPECT_NE(plain.find(FIRST_LINE + "(げにん)が、羅生門(らしょうもん)の下で"), std::string::npos);
    EXPECT_NE(aozora.find("一人の｜下人《げにん》が、｜羅生門《らしょうもん》の下で"), std::string::npos);
    EXPECT_EQ(plain.find('\r'), std::string::npos);
    // The same texts in Shift_JIS bytes.
    EXPECT_EQ(text::encoding::decode_shift_jis(read_file(paths[3])), plain);
    EXPECT_EQ(text::encoding::decode_shift_jis(read_file(paths[4])), aozora);
    // Without this, an export that ignored the encoding might go unnoticed: the bytes themselves
    // have to differ from the UTF-8 file.
    EXPECT_NE(read_file(paths[3]), plain);

    // RTF is pure ASCII in either encoding; a real reader shows the Japanese text.
    for (const auto& rtf : {paths[2], paths[5]}) {
        // The lambda takes unsigned char on purpose. Where char is signed, bytes from 0x80 up are
        // negative and would pass a plain "< 0x80".
        const std::string bytes = read_file(rtf);
        EXPECT_TRUE(std::ranges::all_of(bytes, [](unsigned char c) { return c < 0x80; })) << rtf;
        // The searched text stops before 下人, because the ruby marks start there and differ between
        // the two files.
        EXPECT_NE(unrtf_text(rtf).find("　ある日の暮方の事である。一人の"), std::string::npos) << rtf;
    }
    // The chosen ruby style, its marks in ASCII around the escaped words (下人, げにん).
    EXPECT_NE(read_file(paths[5]).find("<ruby>\\u19979?\\u20154?<rt>\\u12370?\\u12395?\\u12435?</rt></ruby>"),
              std::string::npos);
}

TEST_F(ExportCommands, RefusalsAndFailuresAnswerTheirTextsAndWriteNothing) {
    auto sjis = args("txt", emoji_, {{"encoding", "shift_jis"}});
    // One request for each kind of failure: encoding, file name, bind id, tree shape, format and
    // argument type. The id "../binds/..." leads back into the binds folder, so its refusal has to
    // come from the check of the name and not from a missing file.
    const auto replies = run_exports({
        sjis,
        args("txt", novel_, {{"file_name", "../escape"}}),
        args("txt", novel_, {{"file_name", "sub/name"}}),
        args("txt", "../binds/" + novel_, Value::object()),
        args("txt", "cycle", Value::object()),
        args("epub", novel_, Value::object(), "p1"),
        args("txt", novel_, nullptr),
    });
    ASSERT_EQ(replies.size(), 7u);
    // In the order of the requests. The last text has another form because null options fail while
    // the arguments are read, before the export begins.
    const std::vector<std::string> errors = {
        "Encoding error: Shift_JIS encode failed",
        "invalid export file name `../escape`: it must not contain \"/\" or \"\\\"",
        "invalid export file name `sub/name`: it must not contain \"/\" or \"\\\"",
        "invalid bind id `../binds/" + novel_ + "`: it must not contain \"/\" or \"\\\"",
        "Bind \"cycle\" is not a tree: node \"a\" is reached more than once",
        "Unsupported format for export: epub",
        "invalid args `options` for command `cmd_run_export`: invalid type: null, expected struct ExportOptions",
    };
    for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(replies[i]["err"], errors[i]) << i;
    // The reply gives the short error; the log names the step that failed.
    EXPECT_NE(last_.all_output.find("run_export_internal: Shift_JIS encoding failed"), std::string::npos);
    // The emoji export has no file name, so export.txt is where it would have gone. A failed
    // encoding must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(project_ / "exports" / "export.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
}

// The plan's export history rows: plan, trigger and the project key as hex.
std::vector<std::string> history(const fs::path& database) {
    // An error is returned as if it were the one row, so the comparison in the test fails and
    // prints the message.
    auto pool = statistics_db::Pool::open(database.string());
    if (!pool) return {pool.error()};
    auto connection = pool->acquire();
    if (!connection) return {connection.error()};
    // The project key is stored as a blob. SQLite's hex() writes capital letters, and lower()
    // brings them into the form of the id in the project file.
    auto stmt = connection->prepare(
        "SELECT h.plan_id || ' ' || h.trigger_type || ' ' || lower(hex(p.uuid)) FROM export_history h "
        "JOIN projects p ON p.id = h.project_id ORDER BY h.id");
    if (!stmt) return {stmt.error()};
    // A step that fails ends the loop just like the end of the rows, and an unreadable column
    // becomes "?"; either one shows up as a difference in the test.
    std::vector<std::string> rows;
    while (stmt->step().value_or(false)) rows.push_back(stmt->read_text(0).value_or("?"));
    return rows;
}

TEST_F(ExportCommands, APlansManualRunIsRecordedOnceAndOnlyWhenItSucceeds) {
    // Of the four runs just the first has a plan and succeeds. The next two carry no plan id, and
    // "p2" fails on its format, so one row is expected.
    const auto replies = run_exports({
        args("rtf", novel_, Value::object(), "p1"),
        args("rtf", novel_, Value::object()),
        args("rtf", novel_, Value::object(), nullptr),
        args("epub", novel_, Value::object(), "p2"),
    });
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_TRUE(replies[0].contains("ok")) << replies[0];
    EXPECT_EQ(replies[0]["ok"], (project_ / "exports" / "export.rtf").string());
    // The id in the project file has dashes and the hex of the stored key has none, so they are
    // removed before comparing.
    std::string id = json::parse(read_file(project_ / "project.json.zarn")).value()["id"];
    std::erase(id, '-');
    const auto database = test_support::app_paths_in(dir_.path()).data_dir / "statistics.db";
    EXPECT_EQ(history(database), std::vector<std::string>{"p1 manual " + id});
}

TEST_F(ExportCommands, WithoutAStatisticsDatabaseAPlansRunStillSucceeds) {
    // A folder where the database file should be: opening it fails at start-up.
    const auto data = test_support::app_paths_in(dir_.path()).data_dir;
    // The run in SetUp has already used this data folder, and a directory cannot be created while
    // a file of the same name stands there.
    fs::remove(data / "statistics.db");
    fs::create_directories(data / "statistics.db");
    const auto replies = run_exports({args("txt", novel_, Value::object(), "p1")});
    ASSERT_EQ(replies.size(), 1u);
    // The plan id asks for a history row that cannot be stored. The export must still answer its
    // path, not the database error.
    EXPECT_EQ(replies[0]["ok"], (project_ / "exports" / "export.txt").string());
}

TEST(ExportFormats, ListsTheThreeFormatsInOrder) {
    test_support::Backend backend;
    auto reply = backend.app->call("cmd_get_supported_export_formats");
    ASSERT_TRUE(reply.ok);
    // The dump is compared as text, so the order of the formats and of their keys counts. The raw
    // strings use the delimiter "j" because the labels contain )", which would end a plain raw
    // string too early.
    EXPECT_EQ(reply.value.dump(), R"j([{"id":"txt","extensions":["txt"],"label":"Plain Text (.txt)"},)j"
                                  R"j({"id":"aozora","extensions":["txt"],"label":"Aozora Bunko (.txt)"},)j"
                                  R"j({"id":"rtf","extensions":["rtf"],"label":"Rich Text Format (.rtf)"}])j");
}

}  // namespace
