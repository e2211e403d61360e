/*
 * Maps ruby styles to their names and to the marks written around a base and its reading. One
 * table, indexed by the enum value, serves name lookup, formatting and the list of names in error
 * messages. JSON input and export options both end in from_name, but from_json_value reports a bad
 * name while from_option replaces it with the default.
 */
#include "export/ruby_style.hpp"

#include <fmt/format.h>

#include "json/value.hpp"

namespace export_ {
namespace {

struct StyleInfo {
    std::string_view name;
    // Text before the base, between base and reading, after the reading.
    std::string_view open, middle, close;
};

// Row order must match the Value enum, since value_ is used as the index. Row 8 belongs to
// PixivOld and turns 漢字 with かんじ into [[rb:漢字 > かんじ]].
constexpr std::array<StyleInfo, RubyStyle::COUNT> STYLES = {{
    {"aozora", "｜", "《", "》"},
    {"narou_parentheses_full", "", "（", "）"},
    {"narou_parentheses_half", "", "(", ")"},
    {"narou_bar_parentheses_full", "｜", "（", "）"},
    {"narou_bar_parentheses_half", "｜", "(", ")"},
    {"kakuyomu_short", "", "《", "》"},
    {"alphapolis_hash", "#", "__", "__#"},
    {"alphapolis_aozora", "｜", "《", "》"},
    {"pixiv_old", "[[rb:", " > ", "]]"},
    {"pixiv_new", "[ruby:", "/", "]"},
    {"everystar_bracket_full", "", "［", "］"},
    {"everystar_bracket_half", "", "[", "]"},
    {"everystar_bar_bracket_full", "｜", "［", "］"},
    {"everystar_bar_bracket_half", "｜", "[", "]"},
    {"hameln_tag", "[r:", "/", "]"},
    {"maho_parentheses", "(", "/", ")"},
    {"html", "<ruby>", "<rt>", "</rt></ruby>"},
    {"epub", "<ruby>", "<rt>", "</rt></ruby>"},
    {"strip", "", "", ""},
}};

std::string expected_names() {
    std::string out;
    for (const auto& style : STYLES) {
        if (!out.empty()) out += ", ";
        out += fmt::format("`{}`", style.name);
    }
    return out;
}

Result<RubyStyle> read_name(std::string_view name) {
    if (auto style = RubyStyle::from_name(name)) return *style;
    return err(fmt::format("unknown variant `{}`, expected one of {}", name, expected_names()));
}

}  // namespace

std::string_view RubyStyle::name() const { return STYLES[value_].name; }

std::optional<RubyStyle> RubyStyle::from_name(std::string_view name) {
    // The match is exact, case included, and the index found becomes the enum value.
    for (std::size_t i = 0; i < COUNT; ++i) {
        if (STYLES[i].name == name) return RubyStyle(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::array<RubyStyle, RubyStyle::COUNT>& RubyStyle::all() {
    // Built at compile time and static, so the returned reference stays valid.
    static constexpr auto styles = [] {
        std::array<RubyStyle, COUNT> out{};
        for (std::size_t i = 0; i < COUNT; ++i) out[i] = RubyStyle(static_cast<Value>(i));
        return out;
    }();
    return styles;
}

std::string RubyStyle::format(std::string_view base, std::string_view reading) const {
    // Needs its own branch: with the row's empty marks, the code below would append the reading
    // straight after the base.
    if (value_ == Strip) return std::string(base);
    const auto& style = STYLES[value_];
    std::string out;
    out.reserve(style.open.size() + base.size() + style.middle.size() + reading.size() + style.close.size());
    out.append(style.open).append(base).append(style.middle).append(reading).append(style.close);
    return out;
}

Result<RubyStyle> RubyStyle::from_json_value(const json::Value& value) {
    if (value.is_string()) return read_name(value.get_ref<const std::string&>());
    if (value.is_object()) {
        // Checked before begin() is read, as an empty object has no member there.
        if (value.size() != 1) return err("expected an object with exactly one member naming a ruby style");
        auto member = value.begin();
        if (!member.value().is_null()) {
            return err(fmt::format("invalid type: the member `{}` must be null", member.key()));
        }
        return read_name(member.key());
    }
    return err("invalid type: expected a ruby style name");
}

RubyStyle RubyStyle::from_option(const std::optional<std::string>& option) {
    if (!option) return Aozora;
    // Wrapping the text as a JSON string sends it through the same name check; the error message
    // is dropped.
    return from_json_value(json::Value(*option)).value_or(Aozora);
}

}  // namespace export_
