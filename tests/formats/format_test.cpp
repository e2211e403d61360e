/*
 * Pins down what each text format reports about itself: its display name, file extensions, derived
 * id and the features it supports. Feature lists are flattened to one string of names, so a single
 * comparison covers both membership and order. The last test checks the importer's own list
 * against the same names, ids and extensions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/file_formats.hpp"
#include "importer/formats/aozora/format.hpp"
#include "importer/formats/plain/plain.hpp"
#include "model/format.hpp"

namespace {

using namespace model;
using namespace model::format;

// Skips unsupported entries and keeps the rest in list order, so a reordered feature fails a
// comparison just as a missing one does. Gives an empty string when nothing is supported.
std::string supported_names(const std::vector<FeatureInfo>& infos) {
    std::string out;
    for (const auto& info : infos) {
        if (info.supported) out += std::string(out.empty() ? "" : " ") + std::string(feature_name(info.feature));
    }
    return out;
}

TEST(FeatureInfosFor, AlwaysEveryFeatureInOrderWithItsLabel) {
    auto none = feature_infos_for({});
    ASSERT_EQ(none.size(), FEATURE_COUNT);
    // The size is asserted first because a shorter list would make the fixed indices below, up to
    // 24, read past its end.
    for (std::size_t i = 0; i < none.size(); ++i) {
        EXPECT_EQ(none[i].feature, all_features()[i]);
        EXPECT_FALSE(none[i].supported);
    }
    EXPECT_EQ(none[0], (FeatureInfo{"本文", "通常のテキスト本文", false, Feature::Body}));
    EXPECT_EQ(none[5], (FeatureInfo{"ルビ", "漢字の読み仮名（《...》）", false, Feature::Ruby}));
    EXPECT_EQ(none[15], (FeatureInfo{"配置", "地付き（右寄せ）、中揃え等", false, Feature::Alignment}));
    EXPECT_EQ(none[24], (FeatureInfo{"枠", "枠囲み", false, Feature::Box}));
}

TEST(FeatureInfosFor, EachFormatSupportsItsOwnSet) {
    struct Case {
        // Held by reference, so the format objects must be declared before the case list and
        // outlive it.
        const Format& format;
        std::string_view name;
        std::vector<std::string> extensions;
        std::string_view id;
        std::string_view supported;
    };
    const MoxilEditorFormat editor;
    const importer::formats::aozora::AozoraFormat aozora;
    const importer::formats::plain::PlainFormat plain;
    const std::vector<Case> cases = {
        {editor,
         "Ostrel Vivividi Project",
         {"zarn", "json"},
         "zarn",
         "Body Heading Bold Italic Underline Ruby Color BackgroundColor Image Video Note Indentation Gaiji Kaeriten "
         "Alignment Warichu PageBreak Rule Emphasis SideLine FontSize FontFamily Table Box"},
        {aozora,
         "Aozora Bunko",
         {"txt"},
         "aozora",
         "Body Heading Ruby Image Note Indentation Gaiji Kaeriten Alignment Warichu PageBreak Rule"},
        {plain, "Plain Text", {"txt"}, "plaintext", "Body"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.format.name(), c.name);
        EXPECT_EQ(c.format.file_extensions(), c.extensions);
        EXPECT_EQ(format_id_for_name(c.format.name()), c.id);
        EXPECT_EQ(supported_names(feature_infos_for(c.format.supported_features())), c.supported) << c.name;
    }
    // A mere prefix of "Aozora Bunko" finds no id; the whole name is needed.
    EXPECT_EQ(format_id_for_name("Aozora"), "unknown");
}

TEST(SupportedFileFormats, AozoraPlainThenTheEditorFormat) {
    // Order counts here, and two entries share "txt", so the extension alone does not identify a
    // format.
    EXPECT_EQ(importer::get_supported_file_formats(),
              (std::vector<importer::FileFormatInfo>{{"aozora", {"txt"}, "Aozora Bunko"},
                                                     {"plaintext", {"txt"}, "Plain Text"},
                                                     {"zarn", {"zarn", "json"}, "Ostrel Vivividi Project"}}));
}

}  // namespace
