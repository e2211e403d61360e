/*
 * Runs the Aozora parser over each corpus file and checks four things: the lenient parse loses no
 * line, the strict parse loses none or fails with a listed message, a save through the editor
 * changes no section, and two documents match stored JSON. The line checks share one path: the
 * source is read as text, parsed, reduced to bare words, and searched for the source's lines in
 * order. Each test first calls the skip macro for a missing corpus, and failures carry the file
 * name, since the loops put many files in one test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "corpus_support.hpp"
#include "importer/formats/aozora/document.hpp"
#include "importer/formats/aozora/parser.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "support/corpus.hpp"

namespace {

using namespace importer::formats::aozora::parser;
namespace vrt_ir = model::vrt_ir;

TEST(Corpus, TheLenientParseKeepsEveryLine) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    for (const auto& name : corpus::files()) {
        auto source = corpus::read(name);
        auto root = parse_node(source, false);
        // An ASSERT leaves the whole test, so a failure here also skips the files after this one;
        // the EXPECT below lets the loop go on.
        ASSERT_TRUE(root) << name;
        auto text = corpus::reduced_text(root->node.as<vrt_ir::node::Root>()->elements);
        EXPECT_EQ(corpus::first_lost_line(source, text), "") << name;
    }
}

// The files the strict parse refuses, with its message; it accepts all others.
const std::map<std::string, std::string> REFUSED = {
    {"chukiichiran_kinyurei.txt",
     "Line 290: Found suspicious Aozora note (possible malformed tag): ［＃大見出し］. Contains keyword '見出し' but "
     "was not parsed as such."},
};

// The summary an analysis shows agrees with the document.
TEST(Corpus, TheStrictParseKeepsEveryLineOrRefusesWithItsMessage) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    for (const auto& name : corpus::files()) {
        auto source = corpus::read(name);
        auto document = parse_to_document(source);
        auto summary = summarize_document(source);
        // A listed file must fail in both the parse and the summary with the exact message, so a
        // parser change that starts to accept it fails here too.
        auto refused = REFUSED.find(name);
        if (refused != REFUSED.end()) {
            ASSERT_FALSE(document) << name;
            EXPECT_EQ(document.error(), refused->second) << name;
            ASSERT_FALSE(summary) << name;
            EXPECT_EQ(summary.error(), refused->second) << name;
            continue;
        }
        // Both results must succeed with equal fields or fail with equal messages.
        if (summary && document) {
            EXPECT_EQ(summary->title, document->title) << name;
            EXPECT_EQ(summary->author, document->author) << name;
            EXPECT_EQ(summary->section_count, document->sections.size()) << name;
        } else if (!summary && !document) {
            EXPECT_EQ(summary.error(), document.error()) << name;
        } else {
            ADD_FAILURE() << name << ": the summary and the document disagree on failing";
        }
        // Reached by files not in REFUSED, so a failure counts against the test even when the
        // summary failed in the same way.
        if (!document) {
            ADD_FAILURE() << name << ": " << document.error();
            continue;
        }
        auto body = document->flatten();
        auto text = corpus::reduced_text(body.node.as<vrt_ir::node::Root>()->elements);
        EXPECT_EQ(corpus::first_lost_line(source, text), "") << name;
    }
}

// Each node an import makes, opened in the editor and saved unchanged, is the same node: the save
// writes nothing.
TEST(Corpus, EveryImportedNodeSavedUnchangedByTheEditorIsTheSame) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    std::size_t sections = 0;
    for (const auto& name : corpus::files()) {
        auto document = parse_to_document(corpus::read(name));
        if (!document) continue;
        for (const auto& section : document->sections) {
            // A section holds a bare element list; the Root around it makes it one node that can
            // be stored and read back.
            const json::Value stored = vrt_ir::VrtIrNode(vrt_ir::node::Root{section.elements}).to_json_value();
            auto node = vrt_ir::VrtIrNode::from_json_value(stored);
            ASSERT_TRUE(node) << name;
            // The editor document is written out and parsed again, so the save starts from what
            // survives as JSON text.
            auto saved = model::tiptap::normalize_content_to_vir_value(
                json::parse(model::tiptap::vir_to_tiptap(*node).dump()).value());
            ASSERT_TRUE(saved) << name << ": " << saved.error();
            EXPECT_EQ(saved->dump(), stored.dump()) << name << " " << section.title;
            ++sections;
        }
    }
    // Refused files are skipped above without a failure; the fixed total shows when sections
    // vanish or a file stops parsing.
    EXPECT_EQ(sections, 45u);
}

// Set OSTREL_UPDATE_GOLDEN=1 to rewrite the golden files after an intended change.
TEST(Corpus, DocumentsMatchTheirGoldenJson) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    for (std::string name : {"kumono_ito", "ahen"}) {
        auto document = parse_to_document(corpus::read(name + ".txt"));
        ASSERT_TRUE(document) << name;
        auto written = corpus::document_json(*document).dump(2);
        auto path = std::string(OSTREL_FIXTURES_DIR) + "/aozora/" + name + ".document.json";
        // The variable only has to be set, whatever its value. The temporary stream closes at the
        // end of this statement, so the read below sees the whole new file.
        if (std::getenv("OSTREL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << written << '\n';
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The golden file ends in one newline that the dump lacks, so it is added before
        // comparing.
        EXPECT_EQ(written + '\n', golden) << name;
    }
}

}  // namespace
