/*
 * Checks how node_id_from_path turns a relative node path into an id: it cuts the prefix nodes/
 * and one suffix .json, accepts what lies between if it holds no slash, and otherwise returns an
 * error that quotes the input.
 */
#include "commands/project/nodes/node_path.hpp"

#include <gtest/gtest.h>

namespace {

using commands::project::nodes::node_id_from_path;

TEST(NodePath, AcceptsThePrefixTheSuffixAndAnIdWithoutSlash) {
    // Only the last suffix goes, so a.json.json gives a.json, and an empty id is accepted.
    const std::pair<std::string, std::string> accepted[] = {{"nodes/abc.json", "abc"},
                                                            {"nodes/.json", ""},
                                                            {"nodes/第一章.json", "第一章"},
                                                            {"nodes/a.json.json", "a.json"}};
    for (const auto& [path, id] : accepted) {
        auto read = node_id_from_path(path);
        ASSERT_TRUE(read) << path;
        EXPECT_EQ(*read, id);
    }
}

TEST(NodePath, RefusesEverythingElseNamingThePathAsReceived) {
    for (std::string path :
         {"nodes/.jso", "nodes.json", "Nodes/a.json", "nodes/a.JSON", "nodes/a.jso", "nodes/a.json/", "nodes/a/b.json",
          "nodes/../x.json", "/nodes/a.json", "xnodes/a.json", "nodes/a.json ", ""}) {
        auto read = node_id_from_path(path);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(read.error(), "Invalid node path format: " + path);
    }
}

}  // namespace
