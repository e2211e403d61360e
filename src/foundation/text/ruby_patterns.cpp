#include "text/ruby_patterns.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <re2/re2.h>

namespace text::ruby {
namespace {

// is_base_char as a pattern class.
constexpr std::string_view BASE_RUN = "[\\x{4e00}-\\x{9faf}々ヶ？！ーa-zA-Zａ-ｚＡ-Ｚ]";
// Unicode white space (RE2's \s is ASCII only).
constexpr std::string_view SPACE =
    "[\\t\\n\\v\\f\\r \\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}]";

// A reading in parentheses that holds ruby or annotation markup is running text that happens
// to follow a word, not a reading: "qua（…「然《しか》り」…）". It holds none of `closing`; a
// "［" may stand in it, only not before "＃".
std::string plain_reading(std::string_view closing) {
    return fmt::format("(?:(?:[^{0}\\n《》｜|│［]|［+[^{0}\\n《》｜|│［＃])+［*|［+)", closing);
}
constexpr std::string_view MARKUP[] = {"《", "》", "｜", "|", "│", "［＃"};
constexpr std::string_view ANNOTATION_MARK[] = {"＃"};

// One notation: its pattern ({0} is the base-run class, {1} the white-space class, {2}, {3} and
// {4} a plain reading in full-width parentheses, in ASCII ones, and before a ")") and, when it
// opens with a run of base characters, its shape.
struct Shape {
    std::string_view pattern;
    BaseRunShape base_run = {};
};

// In table order.
constexpr Shape SHAPES[] = {
    {R"([｜|│]([^《》\n]+)《([^《》\n]+)》)"},
    // A gaiji holds no "《": a run that reaches back over one never passes an earlier opener.
    {R"(((?:{0}|※［＃[^］《]+］)+)《([^《》\n]+)》)", {"《", "》", {}, "※［＃"}},
    {R"([｜|│]([^（）\n]+)（({2})）)"},
    {R"([｜|│]([^()\n]+)\(({3})\))"},
    {R"(((?:{0}+))（({2})）)", {"（", "）", MARKUP}},
    {R"(((?:{0}+))\(({3})\))", {"(", ")", MARKUP}},
    {R"(#([^#_\n]+)__([^#_\n]+)__#)"},
    {R"(\[\[rb:([^>]+){1}*>{1}*([^\]]+)\]\])"},
    {R"(\[ruby:([^/]+)/([^\]]+)\])"},
    {R"([｜|│]([^［］\n]+)［([^＃［］\n]+)］)"},
    {R"([｜|│]([^\[\]\n]+)\[([^\[\]\n]+)\])"},
    {R"(((?:{0}+))［([^＃［］\n]+)］)", {"［", "］", ANNOTATION_MARK}},
    {R"(((?:{0}+))\[([^\[\]\n]+)\])", {"[", "]"}},
    {R"(\[r:([^/]+)/([^\]]+)\])"},
    {R"(\(([^/]+)/({4})\))"},
    {R"(<ruby>([^<]+)<rt>([^<]+)</rt></ruby>)"},
};

}  // namespace

bool is_base_char(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FAF) || c == U'々' || c == U'ヶ' || c == U'？' || c == U'！' || c == U'ー' ||
           (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= U'ａ' && c <= U'ｚ') || (c >= U'Ａ' && c <= U'Ｚ');
}

RubyPair RubyPattern::convert(std::span<const std::string_view> groups) const {
    return RubyPair{std::string(groups[1]), std::string(groups[2])};
}

const std::vector<RubyPattern>& ruby_patterns() {
    static const std::vector<RubyPattern> patterns = [] {
        std::vector<RubyPattern> out;
        for (const auto& shape : SHAPES) {
            auto pattern = fmt::format(fmt::runtime(shape.pattern), BASE_RUN, SPACE, plain_reading("（）"),
                                       plain_reading("()"), plain_reading(")"));
            auto regex = std::make_shared<const RE2>(pattern, RE2::Quiet);
            if (!regex->ok()) {
                // A constant of this file that does not compile is a defect, not an input error.
                fmt::print(stderr, "ruby pattern does not compile: {}: {}\n", pattern, regex->error());
                std::abort();
            }
            out.push_back(RubyPattern{std::move(regex), shape.base_run});
        }
        return out;
    }();
    return patterns;
}

}  // namespace text::ruby
