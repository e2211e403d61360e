// The menu through build/ov-ipc, as the web UI and the user drive it: the bar in
// both languages, and the actions with their events, dialogs and log lines.
#include <gtest/gtest.h>

#include "menu_test_support.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::run_ov_ipc;
using test_support::TempDir;
using test_support::write_file;

// One script line that calls a command. The arguments default to an empty object, not null, for
// commands that take none.
json::Value invoke(const std::string& name, json::Value args = json::Value::object()) {
    return json::Value{{"invoke", name}, {"args", args}};
}
// One script line that chooses a menu item by its id, as a click would.
json::Value menu(const std::string& id) { return json::Value{{"menu", id}}; }
// Asks for the bar as it stands at that point in the script. The answer is collected under the
// same key, so the answers come back in script order.
const json::Value MODEL = json::Value{{"menu_model", true}};
// Follows the menu choices that open a dialog, before the script sets the answer for the next one.
const json::Value SETTLE = json::Value{{"settle", true}};

TEST(MenuOverIpc, TheBarInBothLanguagesWithOpenRecent) {
    TempDir dir;
    // The second MODEL comes after the two additions but before another label update, so it must
    // still show an empty Open Recent. The third follows that update and shows both entries.
    auto run = run_ov_ipc(dir.path(), {
                                          MODEL,
                                          invoke("update_menu_labels", {{"lang", "ja"}}),
                                          invoke("add_to_recent", {{"name", "長編"}, {"path", "/novels/long"}}),
                                          invoke("add_to_recent", {{"name", "短編"}, {"path", "/novels/short"}}),
                                          MODEL,
                                          invoke("update_menu_labels", {{"lang", "ja"}}),
                                          MODEL,
                                          invoke("update_menu_labels", {{"lang", "ja-JP"}}),
                                          MODEL,
                                      });
    EXPECT_EQ(run.status, 0);
    auto models = run.with_key("menu_model");
    // An assertion and not an expectation, because the indexing below would read past the end if
    // an answer were missing.
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[0]["menu_model"], menu_test::expected_menu_bar(false));
    EXPECT_EQ(models[1]["menu_model"], menu_test::expected_menu_bar(true));
    // The newest entry comes first: 長編 was added before 短編, so 短編 becomes recent-project-0.
    EXPECT_EQ(models[2]["menu_model"], menu_test::expected_menu_bar(true, {"短編", "長編"}));
    // "ja-JP" is not the exact text "ja", so the labels go back to English while the recent
    // entries stay.
    EXPECT_EQ(models[3]["menu_model"], menu_test::expected_menu_bar(false, {"短編", "長編"}));
    // Only the label updates are checked; the replies to add_to_recent pass through this loop
    // unexamined.
    for (const auto& reply : run.with_key("reply")) {
        if (reply["reply"] == "update_menu_labels") {
            EXPECT_EQ(reply, (json::Value{{"reply", "update_menu_labels"}, {"ok", nullptr}}));
        }
    }
}

TEST(MenuOverIpc, ActionsSendEventsAskAndLog) {
    TempDir dir;
    // The application's temporary folder within this run's directory. It needs content before the
    // run starts, or its absence at the end would prove nothing.
    const fs::path temp_data = dir.path() / "temp" / "ostrel" / "vivividi";
    write_file(temp_data / "images" / "cover.png", "png");
    // Each file_dialog or confirm line sets the answer for a dialog opened after it, so it must
    // stand before the menu choice it belongs to. A null file_dialog stands for a cancelled
    // choice.
    auto run =
        run_ov_ipc(dir.path(), {
                                   json::Value{{"file_dialog", json::Value::array({"/novels/new"})}},
                                   menu("new-project"),
                                   SETTLE,
                                   json::Value{{"file_dialog", nullptr}},
                                   menu("open-project"),
                                   SETTLE,
                                   json::Value{{"file_dialog", json::Value::array({"/novels/long/project.json.zarn"})}},
                                   menu("open-project"),
                                   SETTLE,
                                   invoke("add_to_recent", {{"name", "長編"}, {"path", "/novels/long"}}),
                                   menu("recent-project-0"),
                                   menu("recent-project-1"),
                                   menu("new-sample-project"),
                                   invoke("update_menu_labels", {{"lang", "ja"}}),
                                   json::Value{{"confirm", false}},
                                   menu("clear-temp-data"),
                                   SETTLE,
                                   json::Value{{"confirm", true}},
                                   menu("clear-temp-data"),
                                   SETTLE,
                                   menu("clear-data"),
                                   SETTLE,
                               });
    EXPECT_EQ(run.status, 0);
    std::vector<json::Value> events;
    // State-change events also appear in the output, and their number is not the subject here, so
    // they are dropped before the exact comparison.
    for (const auto& line : run.with_key("event"))
        if (!line["event"].get<std::string>().starts_with("fsm-state-changed")) events.push_back(line);
    // Six project choices give four events. The cancelled open-project sends nothing, and neither
    // does recent-project-1, since the list holds one entry and its only valid index is 0.
    EXPECT_EQ(events, (std::vector<json::Value>{
                          {{"event", "new-project-request"}, {"payload", "/novels/new"}},
                          {{"event", "load-project"}, {"payload", "/novels/long/project.json.zarn"}},
                          {{"event", "load-project"}, {"payload", "/novels/long"}},
                          {{"event", "load-sample-project"}, {"payload", nullptr}},
                      }));

    auto dialogs = run.with_key("dialog");
    // Two questions come from clear-temp-data, refused and then accepted, and one from clear-data.
    // The file dialogs are not reported under this key.
    ASSERT_EQ(dialogs.size(), 3u);
    // The texts are Japanese because the label update to "ja" stands earlier in the script:
    // dialogs follow the recorded language too.
    const json::Value question = {{"kind", "info"},
                                  {"title", "一時データの削除"},
                                  {"text", "一時フォルダに保存されたアセットの複製データをすべて削除しますか？"},
                                  {"ok", "削除"},
                                  {"cancel", "キャンセル"}};
    EXPECT_EQ(dialogs[0]["dialog"], question);
    // The accepted answer serves this question alone; it does not carry over to the clear-data
    // question that follows.
    EXPECT_EQ(dialogs[1]["dialog"], question);
    // Unanswered, the question counts as cancelled: nothing is cleared, no restart.
    EXPECT_EQ(dialogs[2]["dialog"]["title"], "データの消去と再起動");
    EXPECT_EQ(dialogs[2]["dialog"]["ok"], "消去して再起動");
    EXPECT_TRUE(run.with_key("restart").empty());

    // The folder itself is gone, not just its contents. Only the second, confirmed choice can have
    // removed it, as the first was refused.
    EXPECT_FALSE(fs::exists(temp_data));
    EXPECT_NE(run.all_output.find("[INF133] Successfully cleared temporary directory: \"" + temp_data.string() + "\""),
              std::string::npos)
        << run.all_output;
    EXPECT_TRUE(run.with_key("exit").empty());  // the refused Clear All Data ended nothing
}

}  // namespace
