// Replays a script through the real ov-fsm and compares its whole output with the expected one.
// Elapsed times depend on the machine's speed: the comparison reads them as ELAPSED, and the
// test checks separately that they grow with a wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string SCRIPTS = std::string(OSTREL_FIXTURES_DIR) + "/app_fsm/ov_fsm/";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string run_ov_fsm(const std::string& script) {
    const std::string command = std::string("'") + OSTREL_OV_FSM_PATH + "' < '" + script + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    return out;
}

// Replaces the number after each `marker` with ELAPSED and collects the numbers.
std::string mask_elapsed(std::string text, std::string_view marker, std::vector<double>& seen) {
    constexpr std::string_view PLACEHOLDER = "ELAPSED";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        at += marker.size();
        const std::size_t end = text.find_first_not_of("0123456789.eE+-", at);
        seen.push_back(std::stod(text.substr(at, end - at)));
        text.replace(at, end - at, PLACEHOLDER);
        at += PLACEHOLDER.size();
    }
    return text;
}

TEST(OvFsm, ReplaysASessionScript) {
    std::vector<double> elapsed, shown;
    const std::string out = mask_elapsed(
        mask_elapsed(run_ov_fsm(SCRIPTS + "session.jsonl"), "\"elapsed_secs\":", elapsed), "Elapsed: ", shown);
    EXPECT_EQ(out, read_file(SCRIPTS + "session.expected"));
    EXPECT_EQ(shown.size(), 4u);
    ASSERT_EQ(elapsed.size(), 2u);
    EXPECT_GE(elapsed[1], elapsed[0] + 0.02) << "the second budget follows a wait of 20 ms";
}

}  // namespace
