// The real Aozora Bunko texts live beside the tree, not in it (OSTREL_CORPUS_DIR). A checkout
// without them skips the cases that read them, saying so, instead of failing on a missing file.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#define OSTREL_SKIP_WITHOUT_CORPUS()                                                         \
    do {                                                                                     \
        if (!std::filesystem::is_directory(OSTREL_CORPUS_DIR))                               \
            GTEST_SKIP() << "the real texts are not beside the tree: " << OSTREL_CORPUS_DIR; \
    } while (false)
