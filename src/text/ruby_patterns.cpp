#include "text/ruby_patterns.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace text::ruby {
namespace {

// Kanji, the iteration marks and letters: what may stand as a base without a leading bar.
constexpr std::string_view kBaseRun = "[\\x{4e00}-\\x{9faf}々ヶ？！ーa-zA-Zａ-ｚＡ-Ｚ]";
// Unicode white space (RE2's \s is ASCII only).
constexpr std::string_view kSpace =
    "[\\t\\n\\v\\f\\r \\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}]";

// In table order; {0} is the base-run class, {1} the white-space class.
constexpr std::string_view kPatterns[] = {
    R"([｜|│]([^《》\n]+)《([^《》\n]+)》)",
    R"(((?:{0}+)|(?:※［＃[^］]+］))《([^《》\n]+)》)",
    R"([｜|│]([^（）\n]+)（([^（）\n]+)）)",
    R"([｜|│]([^()\n]+)\(([^()\n]+)\))",
    R"(((?:{0}+))（([^（）\n]+)）)",
    R"(((?:{0}+))\(([^()\n]+)\))",
    R"(#([^#_\n]+)__([^#_\n]+)__#)",
    R"(\[\[rb:([^>]+){1}*>{1}*([^\]]+)\]\])",
    R"(\[ruby:([^/]+)/([^\]]+)\])",
    R"([｜|│]([^［］\n]+)［([^＃［］\n]+)］)",
    R"([｜|│]([^\[\]\n]+)\[([^\[\]\n]+)\])",
    R"(((?:{0}+))［([^＃［］\n]+)］)",
    R"(((?:{0}+))\[([^\[\]\n]+)\])",
    R"(\[r:([^/]+)/([^\]]+)\])",
    R"(\(([^/]+)/([^)]+)\))",
    R"(<ruby>([^<]+)<rt>([^<]+)</rt></ruby>)",
};

}  // namespace

RubyPair RubyPattern::convert(std::span<const std::string_view> groups) const {
    return RubyPair{std::string(groups[1]), std::string(groups[2])};
}

const std::vector<RubyPattern>& ruby_patterns() {
    static const std::vector<RubyPattern> patterns = [] {
        std::vector<RubyPattern> out;
        for (auto shape : kPatterns) {
            auto pattern = fmt::format(fmt::runtime(shape), kBaseRun, kSpace);
            auto regex = std::make_shared<const RE2>(pattern, RE2::Quiet);
            if (!regex->ok()) {
                // A constant of this file that does not compile is a defect, not an input error.
                fmt::print(stderr, "ruby pattern does not compile: {}: {}\n", pattern, regex->error());
                std::abort();
            }
            out.push_back(RubyPattern{std::move(regex)});
        }
        return out;
    }();
    return patterns;
}

}  // namespace text::ruby
