#include "menu_test_support.hpp"

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "logging/manager.hpp"

namespace menu_test {

namespace {

fs::path fresh_path(const std::string& prefix) {
    std::random_device rd;
    return fs::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test process logs into a folder of its own, so parallel tests never
// read each other's lines.
class LogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = fresh_path("ostrel-menu-logs-");
        fs::create_directories(dir_);
        auto manager = logging::LogManager::init(logging::application_log_config(dir_));
        ASSERT_TRUE(manager.has_value()) << manager.error();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

LogEnvironment* const log_environment =
    static_cast<LogEnvironment*>(::testing::AddGlobalTestEnvironment(new LogEnvironment));

json::Value action(const char* id, const char* label, const char* accelerator = nullptr) {
    return json::Value{{"kind", "action"},
                       {"id", id},
                       {"label", label},
                       {"accelerator", accelerator ? json::Value(accelerator) : json::Value(nullptr)},
                       {"enabled", true}};
}

json::Value standard(const char* role, const char* label) {
    return json::Value{{"kind", "standard"}, {"role", role}, {"label", label}, {"enabled", true}};
}

json::Value separator() { return json::Value{{"kind", "separator"}}; }

json::Value submenu(const char* label, json::Value children) {
    return json::Value{{"kind", "submenu"}, {"label", label}, {"enabled", true}, {"children", std::move(children)}};
}

// One entry of a submenu: kind, id or role, English label, Japanese label,
// accelerator. "-" is a separator; "submenu" rows are filled in by the caller.
struct Row {
    const char* kind;
    const char* id = nullptr;
    const char* en = nullptr;
    const char* ja = nullptr;
    const char* accelerator = nullptr;
};

const std::vector<Row> APPLICATION = {
    {"standard", "about", "About Ostrel Vivividi", "Ostrel Vivividiについて"},
    {"-"},
    {"standard", "services", "Services", "サービス"},
    {"-"},
    {"standard", "hide", "Hide Ostrel Vivividi", "Ostrel Vivividiを隠す"},
    {"standard", "hide-others", "Hide Others", "ほかを隠す"},
    {"standard", "show-all", "Show All", "すべてを表示"},
    {"-"},
    {"standard", "quit", "Quit Ostrel Vivividi", "Ostrel Vivividiを終了"},
};
const std::vector<Row> FILE_MENU = {
    {"action", "new-project", "New Project...", "新規プロジェクト...", "CmdOrCtrl+N"},
    {"action", "new-sample-project", "New Sample Project", "新規サンプルプロジェクト", "CmdOrCtrl+Shift+N"},
    {"action", "open-project", "Open Project...", "プロジェクトを開く...", "CmdOrCtrl+O"},
    {"submenu", nullptr, "Open Recent", "最近使った項目"},
    {"-"},
    {"standard", "close-window", "Close Window", "ウィンドウを閉じる"},
};
const std::vector<Row> EDIT = {
    {"standard", "undo", "Undo", "元に戻す"},
    {"standard", "redo", "Redo", "やり直し"},
    {"-"},
    {"standard", "cut", "Cut", "切り取り"},
    {"standard", "copy", "Copy", "コピー"},
    {"standard", "paste", "Paste", "貼り付け"},
    {"standard", "select-all", "Select All", "すべてを選択"},
};
const std::vector<Row> VIEW = {{"standard", "fullscreen", "Toggle Full Screen", "フルスクリーン"}};
const std::vector<Row> WINDOW = {
    {"standard", "minimize", "Minimize", "最小化"},
    {"submenu", nullptr, "Layout Templates", "レイアウト配置"},
    {"-"},
    {"standard", "close-window", "Close", "閉じる"},
};
const std::vector<Row> LAYOUT_TEMPLATES = {
    {"action", "template-center", "Center", "中央配置"},
    {"-"},
    {"action", "template-left", "Left Half", "左半分配置"},
    {"action", "template-right", "Right Half", "右半分配置"},
    {"-"},
    {"action", "template-tl", "Top Left", "左上配置"},
    {"action", "template-tr", "Top Right", "右上配置"},
    {"action", "template-bl", "Bottom Left", "左下配置"},
    {"action", "template-br", "Bottom Right", "右下配置"},
};
const std::vector<Row> HELP = {
    {"action", "open-privacy-policy", "Privacy Policy", "プライバシーポリシー"},
    {"action", "open-terms", "Terms of Service", "利用規約"},
    {"action", "open-support", "Bug Report & Support", "バグ報告・相談"},
    {"-"},
    {"action", "show-system-log", "System Log", "システムログ"},
    {"action", "open-credits", "Credits", "クレジット"},
    {"-"},
    {"action", "clear-temp-data", "Clear Temporary Data", "一時データを削除"},
    {"action", "clear-data", "Clear All Data", "すべてのデータを消去"},
};

json::Value entries(const std::vector<Row>& rows, bool ja, const json::Value& nested = json::Value::array()) {
    json::Value out = json::Value::array();
    for (const auto& row : rows) {
        const char* label = ja ? row.ja : row.en;
        const std::string kind = row.kind;
        if (kind == "-")
            out.push_back(separator());
        else if (kind == "standard")
            out.push_back(standard(row.id, label));
        else if (kind == "action")
            out.push_back(action(row.id, label, row.accelerator));
        else
            out.push_back(submenu(label, nested));
    }
    return out;
}

}  // namespace

TempDir::TempDir() : path_(fresh_path("ostrel-menu-test-")) { fs::create_directories(path_); }

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

shell::AppPaths paths_in(const fs::path& root) { return shell::AppPaths{root / "data", root / "logs", root / "temp"}; }

Backend::Backend() : app(shell::headless::HeadlessShell::create(paths_in(dir.path()))) {
    app::prepare_application(*app);
    app::setup_application(*app)->wait(std::chrono::seconds(30));
}

Backend::~Backend() { app->shut_down(); }

json::Value expected_menu_bar(bool ja, const std::vector<std::string>& recent_names) {
    json::Value recent = json::Value::array();
    for (std::size_t i = 0; i < recent_names.size(); ++i)
        recent.push_back(action(("recent-project-" + std::to_string(i)).c_str(), recent_names[i].c_str()));
    return json::Value::array({
        submenu("Ostrel Vivividi", entries(APPLICATION, ja)),
        submenu(ja ? "ファイル" : "File", entries(FILE_MENU, ja, recent)),
        submenu(ja ? "編集" : "Edit", entries(EDIT, ja)),
        submenu(ja ? "表示" : "View", entries(VIEW, ja)),
        submenu(ja ? "ウィンドウ" : "Window", entries(WINDOW, ja, entries(LAYOUT_TEMPLATES, ja))),
        submenu(ja ? "ヘルプ" : "Help", entries(HELP, ja)),
    });
}

std::string logged_text() {
    logging::LogManager::global()->flush();
    return read_all(log_environment->dir() / "ostrel-vivividi.current.log.1") +
           read_all(log_environment->dir() / "ostrel-vivividi.current.log");
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<json::Value> OvIpcRun::with_key(const std::string& key) const {
    std::vector<json::Value> out;
    for (const auto& line : lines)
        if (line.is_object() && line.contains(key)) out.push_back(line);
    return out;
}

std::vector<json::Value> OvIpcRun::events(const std::string& event) const {
    std::vector<json::Value> out;
    for (const auto& line : with_key("event"))
        if (line["event"] == event) out.push_back(line);
    return out;
}

OvIpcRun run_ov_ipc(const fs::path& root, const std::vector<json::Value>& script) {
    auto paths = paths_in(root);
    fs::path input = root / "script.jsonl";
    fs::path errors = root / "ov-ipc.stderr";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        for (const auto& line : script) out << line.dump() << '\n';
    }
    std::string command = "env OSTREL_DATA_DIR='" + paths.data_dir.string() + "' OSTREL_LOG_DIR='" +
                          paths.log_dir.string() + "' OSTREL_TEMP_DIR='" + paths.temp_dir.string() + "' '" +
                          OSTREL_OV_IPC_PATH + "' < '" + input.string() + "' 2> '" + errors.string() + "'";
    OvIpcRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        json::Value parsed = json::Value::parse(line, nullptr, false);
        if (!parsed.is_discarded()) run.lines.push_back(std::move(parsed));
    }
    run.all_output = text + read_all(errors) + read_all(paths.log_dir / "ostrel-vivividi.current.log");
    return run;
}

}  // namespace menu_test
