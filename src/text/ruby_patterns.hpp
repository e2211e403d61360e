// The ruby notations the importer reads, one pattern each, in the order that decides
// which one wins when two match at the same place.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace text::ruby {

struct RubyPair {
    std::string base;
    std::string reading;
    friend bool operator==(const RubyPair&, const RubyPair&) = default;
};

struct RubyPattern {
    // Group 1 is the base and group 2 the reading, in every pattern. Shared, so a copy of
    // the entry searches the same compiled program.
    std::shared_ptr<const RE2> regex;

    // Base and reading from the groups of one match (groups[0] is the whole match).
    RubyPair convert(std::span<const std::string_view> groups) const;
};

// The sixteen entries, compiled on first use (safe under concurrent first calls).
const std::vector<RubyPattern>& ruby_patterns();

}  // namespace text::ruby
