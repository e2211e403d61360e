// Parents and extensions of command-line paths, which decide where a lock may go.
#include "cli/path_parts.hpp"

#include <gtest/gtest.h>

namespace {

using cli::path_parts::extension_of;
using cli::path_parts::parent_of;

// An absent value and an empty string mean different things here: "/" has no parent at all, while
// the parent of "a.txt" is the empty path.
struct PathCase {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> extension;
};

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathParts, ParentAndExtension) {
    EXPECT_EQ(parent_of(GetParam().path), GetParam().parent);
    auto extension = extension_of(GetParam().path);
    // A found extension is copied into a string so that both sides have the same optional type.
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, GetParam().extension);
}

// Doubled slashes, a trailing slash and a "." in the middle drop out: "p//nodes/" has the parent
// "p". A name's leading dot starts no extension, so ".hidden" has none, while "end." has an empty
// one.
INSTANTIATE_TEST_SUITE_P(Paths, PathParts,
                         ::testing::Values(PathCase{"", std::nullopt, std::nullopt},
                                           PathCase{"/", std::nullopt, std::nullopt}, PathCase{"a.txt", "", "txt"},
                                           PathCase{"/a.txt", "/", "txt"},
                                           PathCase{"p/nodes/n.json", "p/nodes", "json"},
                                           PathCase{"p//nodes/", "p", std::nullopt},
                                           PathCase{"p/./n.zarn", "p", "zarn"}, PathCase{"./n.txt", ".", "txt"},
                                           PathCase{".", "", std::nullopt}, PathCase{"p/..", "p", std::nullopt},
                                           PathCase{"p/.hidden", "p", std::nullopt}, PathCase{"p/..txt", "p", "txt"},
                                           PathCase{"p/a.tar.gz", "p", "gz"}, PathCase{"p/end.", "p", ""}));

}  // namespace
