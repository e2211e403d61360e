// The streaming node writer on a real manuscript (kept apart from the builder-based tests, whose
// short names would clash with the text namespace).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "importer/formats/aozora/document.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "model/vrt_ir.hpp"
#include "support/corpus.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

namespace vrt_ir = model::vrt_ir;

// Every section of a real manuscript, written as its node file's content.
TEST(VrtIrStreamingWriterOnCorpus, EverySectionOfARealTextMatchesItsRootNodeValue) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    const auto bytes = test_support::read_file(std::filesystem::path(OSTREL_CORPUS_DIR) / "kappa.txt");
    const auto manuscript = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
    auto document = importer::formats::aozora::parser::parse_to_document(manuscript);
    ASSERT_TRUE(document) << document.error();
    ASSERT_GT(document->sections.size(), 1u);
    for (const auto& section : document->sections) {
        const std::string expected =
            json::to_pretty(vrt_ir::VrtIrNode(vrt_ir::node::Root{section.elements}).to_json_value());
        std::string written;
        json::PrettyWriter writer(written);
        vrt_ir::write_root_json(writer, section.elements);
        ASSERT_EQ(written, expected) << section.title;
    }
}

}  // namespace
