/*
 * Checks the plain text importer by parsing short literals and comparing the resulting tree,
 * written as a shape string, and then the order of the ids given to its nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_shape.hpp"
#include "importer/formats/plain/plain.hpp"

namespace {

using importer::formats::plain::PlainFormat;

TEST(PlainFormat, OneParagraphPerLine) {
    struct Case {
        std::string_view text;
        std::string_view shape;
    };
    // A trailing newline opens no further paragraph, so "a\n" gives one, yet "\n" alone gives one
    // empty paragraph. A lone "\r" stays inside its paragraph, and ruby notation stays literal
    // text.
    for (const auto& c : std::vector<Case>{
             {"a\n\nb", R"(P("a"), P(), P("b"))"},
             {"a\n", R"(P("a"))"},
             {"\n", "P()"},
             {"", ""},
             {"a\r\nb", R"(P("a"), P("b"))"},
             {"a\rb", "P(\"a\rb\")"},
             {"｜漢字《かんじ》［＃注］", R"(P("｜漢字《かんじ》［＃注］"))"},
         }) {
        auto document = PlainFormat::parse(c.text);
        // Even empty text must yield a root, which the next line dereferences.
        ASSERT_TRUE(document.root) << c.text;
        EXPECT_EQ(shape::of(document.root->node), c.shape) << c.text;
        EXPECT_TRUE(document.sections.empty());
        EXPECT_FALSE(document.title || document.author || document.colophon);
    }
}

TEST(PlainFormat, TheRootIdIsMadeAfterTheParagraphIds) {
    auto document = PlainFormat::parse("a\nb\nc");
    const auto& root = *document.root;
    const auto& paragraphs = root.node.as<model::vrt_ir::node::Root>()->elements;
    // Stops here on a wrong count, since back() below needs an element.
    ASSERT_EQ(paragraphs.size(), 3u);
    for (std::size_t i = 1; i < paragraphs.size(); ++i) {
        EXPECT_LT(paragraphs[i - 1].attributes.id, paragraphs[i].attributes.id);
    }
    EXPECT_LT(paragraphs.back().attributes.id, root.attributes.id);
    EXPECT_EQ(root.attributes.id.version(), 7);
}

}  // namespace
