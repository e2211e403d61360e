// The WHATWG decoders and the Shift_JIS encoder on hand-made bytes, the whole two-byte
// table, and the real Shift_JIS corpus.
#include "text/encoding/encoding.hpp"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/corpus.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/jis0208_index.hpp"

namespace {

using namespace text::encoding;

// Bytes with NULs among them.
std::string operator""_b(const char* bytes, std::size_t size) { return std::string(bytes, size); }

const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct Case {
    std::string bytes;
    std::string text;
};

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += {' ', digits[b >> 4], digits[b & 0xF]};
    return out;
}

void expect_cases(std::string (*decode)(std::string_view), const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.text) << "bytes:" << hex(c.bytes);
}

TEST(Utf8Decoder, ReplacesEachMalformedSequenceOnceAndReadsTheBreakingByteAgain) {
    expect_cases(decode_utf8, {
                                  {"", ""},
                                  {"a", "a"},
                                  {"\xC3\xA9", "é"},
                                  {"\xF0\x9F\x98\x80", "😀"},
                                  {"\xEF\xBB\xBF"
                                   "a",
                                   "\xEF\xBB\xBF"
                                   "a"},  // no BOM handling of its own
                                  {"\xC3", R},
                                  {"\xC3"
                                   "A",
                                   R + "A"},
                                  {"\xE3\x81", R},
                                  {"\xE3\x81"
                                   "A",
                                   R + "A"},
                                  {"\xE3\x81\xE3\x81\x82", R + "あ"},
                                  {"\xE0\x80\x80", R + R + R},  // overlong: the second byte is out of range
                                  {"\xED\xA0\x80", R + R + R},  // a surrogate
                                  {"\xF4\x90\x80\x80", R + R + R + R},
                                  {"\xC0\xAF", R + R},
                                  {"\xFF"
                                   "b",
                                   R + "b"},
                                  {"\x80", R},
                              });
}

TEST(Utf8Decoder, ValidityFollowsTheSameRules) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"abc", true},
        {"\xEF\xBB\xBF本文", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},
        {"\xE3\x81", false},
        {"\xED\xA0\x80", false},
        {"\xE0\x80\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xC0\xAF", false},
        {"a\x80", false},
    };
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(Utf16Decoders, PairSurrogatesAndReplaceWhatIsLeftOver) {
    expect_cases(decode_utf16le, {
                                     {""_b, ""},
                                     {"A\0"_b, "A"},
                                     {"\x42\x30"_b, "あ"},
                                     {"A"_b, R},
                                     {"\x3D\xD8\x00\xDE"_b, "😀"},
                                     {"\x3D\xD8\x41\x00"_b, R + "A"},
                                     {"\x00\xDE"_b, R},
                                     {"\x3D\xD8"_b, R},
                                     {"\x3D\xD8\x41"_b, R},  // an odd byte after a lone lead: one error in all
                                     {"\x3D\xD8\x3D\xD8\x00\xDE"_b, R + "😀"},
                                 });
    expect_cases(decode_utf16be, {
                                     {"\0A"_b, "A"},
                                     {"\x30\x42"_b, "あ"},
                                     {"\xD8\x3D\xDE\x00"_b, "😀"},
                                     {"\xDE\x00\x30\x42"_b, R + "あ"},
                                     {"\x30"_b, R},
                                 });
}

TEST(ShiftJisDecoder, FollowsTheStandardByteForByte) {
    expect_cases(decode_shift_jis, {
                                       {"", ""},
                                       {"A\\~", "A\\~"},
                                       {"\x80", "\xC2\x80"},
                                       {"\xA1\xDF", "｡ﾟ"},
                                       {"\x82\xA0\x88\x9F", "あ亜"},
                                       {"\x81\x5F\x81\x60\x81\x61\x81\x7C", "＼～∥－"},
                                       {"\x87\x40", "①"},
                                       {"\xED\x40\xFA\x5C", "纊纊"},
                                       {"\xF0\x40", "\xEE\x80\x80"},  // U+E000, the private-use rows
                                       {"\xF9\xFC", "\xEE\x9D\x97"},  // U+E757
                                       {"\x82", R},
                                       {"\x82"
                                        "A",
                                        R + "A"},              // an ASCII trail byte is kept
                                       {"\x85\x40", R + "@"},  // an empty pointer, ASCII trail kept
                                       {"\x85\x80", R},        // an empty pointer swallows a non-ASCII trail
                                       {"\x82\xFD", R},        // a trail out of range
                                       {"\x82\xA0\x82", "あ" + R},
                                       {"\xA0", R},
                                       {"\xFD\xFE\xFF", R + R + R},
                                   });
}

// A long text decoded in pieces is the text decoded whole, whatever stands beside the ASCII
// bytes it is cut after: a lead byte broken by a line feed or a digit, a pair whose second
// byte is ASCII, a broken pair, half-width kana, a lone lead byte at the very end, or no ASCII
// byte at all.
TEST(ShiftJisDecoder, DecodesALongTextInPiecesAsWhole) {
    const std::string line = "\x8A\xBF\x8E\x9A\xB6\xC5 abc\x82\n\x85\x80\xA0\r\n\x82\xA0\x82"_b;
    auto repeated = [](std::string_view piece, std::size_t size) {
        std::string out;
        while (out.size() < size) out += piece;
        return out;
    };
    const std::string lines = repeated(line, 5'000'000);
    const std::string one_line = std::string(5'000'000, 'x') + "\x82\xA0";
    const std::vector<std::string> texts = {
        lines,
        lines + "\x82",
        std::string(lines.size(), '\n'),
        one_line,
        repeated("\x81\x40\x82\x60\x83\x7E", 5'000'000),
        repeated("\x8A\xBF\x82\x31-\x82\xA0\xB6\x82", 5'000'000),
        repeated("\x82\xA0\x8A\xBF\xB6", 5'000'000),
    };
    for (const auto& bytes : texts) {
        const std::string whole = decode_shift_jis(bytes);
        for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, bytes ending" + hex(bytes.substr(bytes.size() - 4)));
            const std::string in_pieces = decode_shift_jis_in_pieces(bytes, threads);
            EXPECT_EQ(in_pieces.size(), whole.size());
            EXPECT_TRUE(in_pieces == whole);  // not printed: megabytes
        }
    }
}

// The process's memory in use now and at most since the mark, in KiB (/proc/self/status).
std::size_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    }
    return 0;
}

// A long text decoded in pieces is held once: each piece decodes into its place in the text,
// not beside it, so the decode takes little more memory than the text it gives (read in a
// child, from its high-water mark).
TEST(ShiftJisDecoder, ALongTextInPiecesIsHeldOnce) {
    const int status = test_support::run_in_child({.seconds = 60}, [] {
        std::string bytes;
        while (bytes.size() < (32u << 20)) bytes += "\x8A\xBF\x8E\x9A\x82\xA0\x82\xA2\r\n"_b;
        const std::size_t before = status_kib("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
        const std::string text = decode_shift_jis_in_pieces(bytes, 8);
        const std::size_t grew = (status_kib("VmHWM:") - before) * 1024;
        if (grew <= text.size() + bytes.size() / 2) return 0;
        std::fprintf(stderr, "the decode of %zu bytes into %zu took %zu bytes at most\n", bytes.size(), text.size(),
                     grew);
        return 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(ShiftJisEncoder, EncodesAsTheStandardAndRefusesWhatHasNoForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"A\\~", "A\\~"},
        {"\xC2\x80", "\x80"},
        {"¥‾", "\x5C\x7E"},
        {"ｱﾟ", "\xB1\xDF"},
        {"−", "\x81\x7C"},  // U+2212 goes as U+FF0D
        {"あ亜", "\x82\xA0\x88\x9F"},
        {"纊", "\xFA\x5C"},                    // the NEC-selected duplicate is never chosen
        {"￢∵≒", "\x81\xCA\x81\xE6\x81\xE0"},  // the first pointer of a duplicate
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(encode_shift_jis(text), bytes) << text;
    for (const std::string refused : {"😀", "€", "¬", "\xEE\x80\x80", "a\xC3"})
        EXPECT_FALSE(encode_shift_jis(refused)) << refused;
}

TEST(ShiftJisEncoder, EveryCharacterOfTheTableGoesBackToItself) {
    int checked = 0;
    for (std::size_t pointer = 0; pointer < JIS0208_INDEX.size(); ++pointer) {
        if (JIS0208_INDEX[pointer] == 0) continue;
        const int lead = static_cast<int>(pointer / 188), trail = static_cast<int>(pointer % 188);
        const std::string bytes{static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
                                static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41))};
        const std::string text = decode_shift_jis(bytes);
        ASSERT_NE(text, R) << pointer;
        auto encoded = encode_shift_jis(text);
        ASSERT_TRUE(encoded) << pointer;
        EXPECT_EQ(decode_shift_jis(*encoded), text) << pointer;
        ++checked;
    }
    EXPECT_EQ(checked, 7724);
}

std::string icu_windows_31j(const std::string& bytes) {
    std::string out(bytes.size() * 4 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    auto length = ucnv_convert("UTF-8", "windows-31j", out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                               static_cast<std::int32_t>(bytes.size()), &status);
    out.resize(U_SUCCESS(status) ? length : 0);
    return out;
}

TEST(ShiftJisDecoder, DecodesTheRealCorpusAsIcuDoesAndWithoutAReplacement) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CORPUS_DIR)) {
        if (entry.path().extension() != ".txt") continue;
        const std::string bytes = test_support::read_file(entry.path());
        const std::string text = decode_shift_jis(bytes);
        EXPECT_EQ(text.find(R), std::string::npos) << entry.path();
        EXPECT_EQ(text, icu_windows_31j(bytes)) << entry.path();
        auto back = encode_shift_jis(text);
        ASSERT_TRUE(back) << entry.path();
        EXPECT_EQ(*back, bytes) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 12);
}

}  // namespace
