// The ruby (reading) notations an export can write, one per site or file format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace export_ {

class RubyStyle {
public:
    // Declared order; the value is the index.
    enum Value : std::uint8_t {
        Aozora,
        NarouParenthesesFull,
        NarouParenthesesHalf,
        NarouBarParenthesesFull,
        NarouBarParenthesesHalf,
        KakuyomuShort,
        AlphapolisHash,
        AlphapolisAozora,
        PixivOld,
        PixivNew,
        EverystarBracketFull,
        EverystarBracketHalf,
        EverystarBarBracketFull,
        EverystarBarBracketHalf,
        HamelnTag,
        MahoParentheses,
        Html,
        Epub,
        Strip,
    };
    static constexpr std::size_t COUNT = 19;

    constexpr RubyStyle(Value value = Aozora) : value_(value) {}  // NOLINT: implicit by design
    constexpr operator Value() const { return value_; }           // NOLINT: usable in switch

    // The serialised name ("narou_parentheses_full"): the only external form.
    std::string_view name() const;
    static std::optional<RubyStyle> from_name(std::string_view name);
    static const std::array<RubyStyle, COUNT>& all();

    // The base and reading in this notation; "strip" gives the base alone. Nothing is escaped.
    std::string format(std::string_view base, std::string_view reading) const;

    // A string holding a name, or an object with exactly one member named so whose value is null.
    static Result<RubyStyle> from_json_value(const json::Value& value);

    // The style an export option names: "aozora" when absent or not one of the names.
    static RubyStyle from_option(const std::optional<std::string>& option);

private:
    Value value_;
};

}  // namespace export_
