/*
 * Exercises VrtIrDocument::flatten: a document with a root yields an equal element, while one
 * without gets a new root holding its sections' elements in order. Ids tell the two levels apart,
 * since elements keep theirs and the built root gets a fresh one per call.
 */
#include <gtest/gtest.h>

#include "model/vrt_document.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using model::vrt_document::VrtIrDocument;
using model::vrt_document::VrtIrSection;

// The element must hold a Root, as the cast result is dereferenced unchecked.
std::vector<std::string> ids_of(const VrtIrElement& root) {
    std::vector<std::string> out;
    for (const auto& e : root.node.as<node::Root>()->elements) out.push_back(e.attributes.id.to_string());
    return out;
}

// Texts restart at "0" in each section, so only ids distinguish elements across sections.
VrtIrSection section_of(std::size_t count) {
    VrtIrSection section{"章", {}, 1};
    for (std::size_t i = 0; i < count; ++i) section.elements.push_back(elem(para(nodes(text(std::to_string(i))))));
    return section;
}

TEST(VrtIrDocumentFlatten, PresentRootIsCopiedWithItsId) {
    VrtIrDocument doc;
    doc.sections.push_back(section_of(2));
    VrtIrElement given = elem(root(elements(elem(node::Rule{}))));
    given.attributes.extra["k"] = "v";
    doc.root = given;
    EXPECT_EQ(doc.flatten(), given);
}

TEST(VrtIrDocumentFlatten, NoSectionsGiveAnEmptyRootWithAFreshId) {
    VrtIrDocument doc;
    doc.title = "題";
    auto flat = doc.flatten();
    // Compares the node alone because the id is generated; the title adds no element.
    EXPECT_EQ(flat.node, root({}));
    EXPECT_EQ(flat.attributes.id.version(), 7);
    EXPECT_TRUE(flat.attributes.extra.empty());
}

TEST(VrtIrDocumentFlatten, SectionsConcatenateInOrderKeepingElementIds) {
    VrtIrDocument doc;
    doc.sections = {section_of(2), section_of(0), section_of(3)};
    auto first = doc.flatten();
    auto second = doc.flatten();
    std::vector<std::string> expected;
    for (const auto& s : doc.sections)
        for (const auto& e : s.elements) expected.push_back(e.attributes.id.to_string());
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(ids_of(first), expected);
    EXPECT_EQ(ids_of(second), expected);
    EXPECT_NE(first.attributes.id, second.attributes.id);
    // Index 2 follows two elements from the first section and none from the second.
    EXPECT_EQ(first.node.as<node::Root>()->elements[2].node, doc.sections[2].elements[0].node);
}

}  // namespace
