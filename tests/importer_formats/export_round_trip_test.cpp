#include <gtest/gtest.h>

#include <string>

#include "corpus_support.hpp"
#include "export/aozora.hpp"
#include "importer/formats/aozora/document.hpp"

namespace {

using importer::formats::aozora::parser::parse_to_document;
namespace vrt_ir = importer::core::vrt_ir;

// The first source line lost by exporting the strict parse and importing the export again;
// empty when every line survives. Nothing when the source itself does not parse strictly.
std::optional<std::string> lost_after_round_trip(const std::string& name) {
    const auto source = corpus::read(name);
    auto document = parse_to_document(source);
    if (!document) return std::nullopt;
    auto exported = export_::AozoraExporter{text::ruby::RubyStyle::Aozora}.export_node(document->flatten().node);
    EXPECT_TRUE(exported) << name;
    auto reimported = parse_to_document(exported.value_or(""));
    EXPECT_TRUE(reimported) << name << ": " << (reimported ? "" : reimported.error());
    if (!reimported) return "(not re-imported)";
    auto text = corpus::reduced_text(reimported->flatten().node.as<vrt_ir::node::Root>()->elements);
    return corpus::first_lost_line(source, text);
}

TEST(AozoraExportRoundTrip, EveryStrictlyParsedCorpusFileKeepsItsLines) {
    int checked = 0;
    for (const auto& name : corpus::files()) {
        if (name == "kappa.txt") continue;
        auto lost = lost_after_round_trip(name);
        if (!lost) continue;
        ++checked;
        EXPECT_EQ(*lost, "") << name;
    }
    EXPECT_EQ(checked, 10);
}

// Two readings that hold 《…》 themselves cannot be written back in a bracketed notation: the
// strict re-import finds the reading ended at the inner bracket and refuses the file.
TEST(AozoraExportRoundTrip, KappaIsRefusedAtTheReadingsThatHoldBrackets) {
    auto document = parse_to_document(corpus::read("kappa.txt"));
    ASSERT_TRUE(document);
    auto exported = export_::AozoraExporter{text::ruby::RubyStyle::Aozora}.export_node(document->flatten().node);
    ASSERT_TRUE(exported);
    auto reimported = parse_to_document(*exported);
    ASSERT_FALSE(reimported);
    EXPECT_TRUE(reimported.error().starts_with("Line 89: Found malformed Aozora ruby: 　僕はもちろん ｜qua《"))
        << reimported.error();
}

}  // namespace
