// The exact forms a failed subcommand of the executable answers in: the JSON envelope, and in
// text mode one "Error: " line on stderr.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace test_support {

// The whole JSON envelope of a failed run.
inline std::string failure_json(const std::string& error) {
    return "{\n  \"success\": false,\n  \"message\": null,\n  \"data\": null,\n  \"error\": \"" + error + "\"\n}\n";
}

// A failed run in text mode: nothing on stdout, one "Error: " line on stderr, status 0.
inline void expect_text_failure(const ProcessRun& run, const std::string& error) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: " + error + "\n");
}

}  // namespace test_support
