// Shared pieces of the subcommand tests: manuscripts in the byte
// encodings the subcommands read, golden outputs, and what a run left in a folder.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/cli_failure.hpp"

namespace cli_test {

using test_support::expect_text_failure;
using test_support::failure_json;

// The refusal of a project whose lock another holder has, naming the project; as printed, or as
// the JSON envelope holds it (its quotes escaped).
inline std::string held_lock(const std::filesystem::path& project, bool in_json = false) {
    const std::string quote = in_json ? "\\\"" : "\"";
    return "Could not acquire project lock: " + quote + project.string() + quote +
           ": Failed to acquire lock (Project is likely open in another instance): "
           "Resource temporarily unavailable (os error 11)";
}

// A UTF-8 text in other encodings: Shift_JIS with CR LF line ends, UTF-16 with its byte-order
// mark, UTF-8 with one.
std::string shift_jis_crlf(std::string_view utf8);
std::string utf16_with_bom(std::string_view utf8, bool little_endian);
std::string utf8_with_bom(std::string_view utf8);

// A file of tests/fixtures/cli.
std::string golden(const std::string& name);

// Every file below the folder with its bytes, by relative path.
std::map<std::string, std::string> tree_of(const std::filesystem::path& folder);

// ".lock" is in the folder and nobody holds it.
void expect_lock_file_left_unlocked(const std::filesystem::path& folder);

// A folder with "project.json.zarn" (valid JSON) and an empty "nodes" folder.
void make_project(const std::filesystem::path& folder);

}  // namespace cli_test
