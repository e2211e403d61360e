/*
 * Prepares inputs for the subcommand tests and checks what their runs leave on disk. Manuscripts
 * start as UTF-8 and are re-encoded here, so one text can serve for several encodings. Expected
 * outputs are read from the folder that OSTREL_FIXTURES_DIR names.
 */
#include "cli/subcommand_support.hpp"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include "lock/project_lock.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"

namespace cli_test {

namespace fs = std::filesystem;

std::string shift_jis_crlf(std::string_view utf8) {
    std::string crlf;
    for (char c : utf8) {
        // Expects bare "\n" in the input; an existing "\r\n" would become "\r\r\n".
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto bytes = text::encoding::encode_shift_jis(crlf);
    if (!bytes) throw std::runtime_error("no Shift_JIS form for the test text");
    return *bytes;
}

std::string utf16_with_bom(std::string_view utf8, bool little_endian) {
    const auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (int32_t i = 0; i < units.length(); ++i) {
        // One UTF-16 unit at a time, so a surrogate pair keeps its order and only the bytes within
        // each unit swap: U+4E00 gives 00 4E or 4E 00.
        const auto unit = static_cast<std::uint16_t>(units.charAt(i));
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += little_endian ? low : high;
        out += little_endian ? high : low;
    }
    return out;
}

std::string utf8_with_bom(std::string_view utf8) { return "\xEF\xBB\xBF" + std::string(utf8); }

std::string golden(const std::string& name) {
    const fs::path path = fs::path(OSTREL_FIXTURES_DIR) / "cli" / name;
    if (!fs::exists(path)) throw std::runtime_error("missing golden file " + path.string());
    return test_support::read_file(path);
}

std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Only regular files get an entry, so an empty folder leaves no trace in the map.
        if (entry.is_regular_file()) tree[fs::relative(entry.path(), folder).string()] = test_support::read_file(entry);
    }
    return tree;
}

void expect_lock_file_left_unlocked(const fs::path& folder) {
    ASSERT_TRUE(fs::exists(folder / ".lock")) << folder;
    // Being able to take the lock is the proof that nobody holds it.
    EXPECT_TRUE(lock::ProjectLock::acquire(folder).has_value());
}

void make_project(const fs::path& folder) {
    test_support::write_file(folder / "project.json.zarn", R"({"id": "p", "name": "Test"})");
    fs::create_directories(folder / "nodes");
}

}  // namespace cli_test
