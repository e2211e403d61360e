// Formatting features a document can use; shared by the document model, the
// importers' analysis, the export formats and the editor action catalog.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace model {

enum class Feature : std::uint8_t {
    Body,
    Heading,
    Bold,
    Italic,
    Underline,
    Ruby,
    Color,
    BackgroundColor,
    Image,
    Video,
    Vertical,
    Note,
    Indentation,
    Gaiji,
    Kaeriten,
    Alignment,
    Warichu,
    PageBreak,
    Rule,
    Emphasis,
    SideLine,
    FontSize,
    FontFamily,
    Table,
    Box,
};

inline constexpr std::size_t FEATURE_COUNT = 25;

// Every feature in declared order.
const std::array<Feature, FEATURE_COUNT>& all_features();

// The JSON form: the variant name exactly as declared ("Ruby").
std::string_view feature_name(Feature feature);

// Exact, case-sensitive match against the 25 names.
std::optional<Feature> feature_from_name(std::string_view name);

// As feature_from_name, failing with
// "unknown variant `{}`, expected one of `Body`, `Heading`, ...".
Result<Feature> parse_feature(std::string_view name);

}  // namespace model
