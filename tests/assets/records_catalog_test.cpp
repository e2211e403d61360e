/*
 * Pins the asset capability catalog: its row order, the split into blob and composite types,
 * lookup by name, the check on path operations, the test for resource paths and the JSON reply.
 * Expected values are written out here rather than derived from the catalog, so changing a row
 * fails the tests that spell it out. The tests share no state and can run in any order.
 */
#include "assets/asset_capability_catalog.hpp"

#include <gtest/gtest.h>

namespace catalog = assets::capability_catalog;
using types::AssetKind;

TEST(AssetCapabilityCatalog, HoldsTheEightTypesInOrder) {
    const auto rows = catalog::build_asset_capability_catalog();
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.asset_type);
    // Comparing whole vectors checks order and count together, so an added, dropped or moved type
    // fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"image", "video", "pdf", "toc", "section", "hierarchy", "text", "cjk"}));
    for (const auto& row : rows) {
        const bool blob = row.kind == AssetKind::Blob;
        EXPECT_EQ(blob, row.asset_type == "image" || row.asset_type == "video" || row.asset_type == "pdf")
            << row.asset_type;
        // Blob types allow everything, composite types nothing.
        EXPECT_EQ(row.show_in_manager_by_default, blob) << row.asset_type;
        // Each flag is compared on its own with whether the row is a blob, so a blob with only
        // reconnect switched off fails on this line, and the streamed name tells which row.
        EXPECT_EQ(row.reconnect, blob) << row.asset_type;
        EXPECT_EQ(row.import_to_resources, blob) << row.asset_type;
        EXPECT_EQ(row.export_from_resources, blob) << row.asset_type;
    }
}

TEST(AssetCapabilityCatalog, CapabilityForMatchesExactly) {
    ASSERT_TRUE(catalog::capability_for("pdf").has_value());
    EXPECT_EQ(catalog::capability_for("pdf")->asset_type, "pdf");
    // Lookup neither folds case nor trims, so a caller has to pass the name exactly as the catalog
    // spells it.
    EXPECT_FALSE(catalog::capability_for("PDF").has_value());
    EXPECT_FALSE(catalog::capability_for(" pdf").has_value());
    EXPECT_FALSE(catalog::capability_for("").has_value());
}

TEST(AssetCapabilityCatalog, KindFor) {
    EXPECT_EQ(catalog::kind_for("image"), AssetKind::Blob);
    EXPECT_EQ(catalog::kind_for("cjk"), AssetKind::Composite);
    for (const char* unknown : {"Image", "audio", ""}) {
        auto kind = catalog::kind_for(unknown);
        ASSERT_FALSE(kind.has_value()) << unknown;
        // The message ends with the name as it was given; for the empty string it simply stops
        // after the colon and space.
        EXPECT_EQ(kind.error(), std::string("Unknown asset type (not in capability catalog): ") + unknown);
    }
}

TEST(AssetCapabilityCatalog, AssertPathOp) {
    struct Case {
        const char* asset_type;
        const char* operation;
        const char* error;  // nullptr: allowed
    };
    // Two refusals are told apart: a type outside the catalog is unknown, while a known type with
    // a forbidden or unheard-of operation is not allowed. "Reconnect" on an image gets the second,
    // because operation names match by case too.
    const Case cases[] = {
        {"pdf", "export_from_resources", nullptr},
        {"image", "reconnect", nullptr},
        {"video", "import_to_resources", nullptr},
        {"text", "reconnect", "Path operation 'reconnect' is not allowed for asset type 'text'"},
        {"toc", "export_from_resources", "Path operation 'export_from_resources' is not allowed for asset type 'toc'"},
        {"image", "delete", "Path operation 'delete' is not allowed for asset type 'image'"},
        {"image", "Reconnect", "Path operation 'Reconnect' is not allowed for asset type 'image'"},
        {"", "reconnect", "Unknown asset type for path ops: "},
        {"audio", "reconnect", "Unknown asset type for path ops: audio"},
    };
    for (const auto& c : cases) {
        auto result = catalog::assert_path_op(c.asset_type, c.operation);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.has_value()) << c.asset_type << " " << c.operation;
        } else {
            ASSERT_FALSE(result.has_value()) << c.asset_type << " " << c.operation;
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(AssetCapabilityCatalog, ResourcesRelativePath) {
    // The folder name must be the whole first segment, ended by the string's end or either slash.
    // "resources2/cover.png" shares the prefix but fails, and "./resources/cover.png" fails
    // because a leading dot is not stripped.
    const std::pair<const char*, bool> cases[] = {
        {"resources", true},
        {"resources/cover.png", true},
        {"resources\\cover.png", true},
        {"resources/", true},
        {"resources\\", true},
        {"Resources/cover.png", false},
        {"", false},
        {"./resources/cover.png", false},
        {"/resources/cover.png", false},
        {"resources2/cover.png", false},
        {"resourcesX", false},
        {"nodes/a.json", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(catalog::is_resources_relative_path(path), expected) << path;
    }
}

TEST(AssetCapabilityCatalog, CommandReplyIsCompactInTableOrder) {
    const std::string image = R"({"assetType":"image","kind":"blob","showInManagerByDefault":true,)"
                              R"("pathOps":{"reconnect":true,"importToResources":true,"exportFromResources":true}})";
    auto composite = [](const char* name) {
        return std::string(R"({"assetType":")") + name +
               R"(","kind":"composite","showInManagerByDefault":false,)"
               R"("pathOps":{"reconnect":false,"importToResources":false,"exportFromResources":false}})";
    };
    std::string video = image, pdf = image;
    // Only the first "image" is replaced, which is the type's value, since no key before it
    // contains that word.
    video.replace(video.find("image"), 5, "video");
    pdf.replace(pdf.find("image"), 5, "pdf");
    const std::string expected = R"({"types":[)" + image + "," + video + "," + pdf + "," + composite("toc") + "," +
                                 composite("section") + "," + composite("hierarchy") + "," + composite("text") + "," +
                                 composite("cjk") + "]}";
    EXPECT_EQ(catalog::get_asset_capability_catalog().dump(), expected);
}
