// `import` through the real executable where the system lets few threads start: the import
// finishes (or fails, saying why) instead of hanging with the project's lock held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/subcommand_support.hpp"
#include "json/value.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A Shift_JIS text long enough to be decoded in pieces, with headings.
std::string long_text() {
    std::string text = "長い話\n著者\n\n";
    for (int chapter = 1; text.size() < (3u << 20); ++chapter) {
        const auto title = "第" + std::to_string(chapter) + "章";
        text += "［＃５字下げ］" + title + "［＃「" + title + "」は中見出し］\n\n";
        for (int line = 0; line < 2000; ++line)
            text += "吾輩《わがはい》は猫である。名前はまだ無い。どこで生れたか頓と見当がつかぬ。\n";
    }
    return cli_test::shift_jis_crlf(text);
}

class ImportWithFewThreads : public ::testing::Test {
protected:
    // The JSON envelope of `import --json`, run as a user who may have `processes` processes and
    // threads at once; empty when the run did not end within its bound.
    std::string import_with(const fs::path& text, unsigned processes) {
        TempDir run("ostrel-few-threads");
        const fs::path project = run / "project";
        cli_test::make_project(project);
        const std::string out = (run / "out.json").string();
        std::vector<std::string> words{OSTREL_EXE_PATH, "--json", "import",        "-f",
                                       text.string(),   "-p",     project.string()};
        std::vector<std::string> env{"OSTREL_DATA_DIR=" + (run / "data").string(),
                                     "OSTREL_LOG_DIR=" + (run / "logs").string(),
                                     "OSTREL_TEMP_DIR=" + (run / "temp").string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view line(*entry);
            if (!line.starts_with("OSTREL_") && !line.starts_with("DISPLAY=")) env.emplace_back(line);
        }
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        for (auto& entry : env) envp.push_back(entry.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const int status = test_support::run_in_child({.unprivileged_over = run.path(),
                                                       .seconds = 120,
                                                       .processes = processes,
                                                       .user = test_support::user_of_its_own()},
                                                      [&] {
                                                          const int fd =
                                                              ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                                                          if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 122;
                                                          ::execve(argv[0], argv.data(), envp.data());
                                                          return 123;
                                                      });
        if (status != 0) return "exit " + std::to_string(status);
        return read_file(out);
    }
    TempDir dir_;
};

// A run that hung used to keep the project's lock until someone killed it; now every limit
// ends in an import, or in an error that names the cause.
TEST_F(ImportWithFewThreads, EveryLimitEndsTheImport) {
    // Readable by the unprivileged user the runs become.
    fs::permissions(dir_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const fs::path short_text = dir_ / "short.txt";
    write_file(short_text, cli_test::shift_jis_crlf("題名\n著者\n\n吾輩《わがはい》は猫である。\n"));
    const fs::path long_one = dir_ / "long.txt";
    write_file(long_one, long_text());
    for (const auto& text : {short_text, long_one}) {
        for (unsigned processes = 1; processes <= 8; ++processes) {
            SCOPED_TRACE(text.filename().string() + " with " + std::to_string(processes) + " processes");
            const auto out = import_with(text, processes);
            ASSERT_FALSE(out.starts_with("exit")) << out;
            const auto envelope = json::Value::parse(out);
            EXPECT_TRUE(envelope["success"].get<bool>()) << out;
        }
    }
}

}  // namespace
