// The ruby notations the importer reads, one pattern each, in the order that decides
// which one wins when two match at the same place.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace text::ruby {

struct RubyPair {
    std::string base;
    std::string reading;
    friend bool operator==(const RubyPair&, const RubyPair&) = default;
};

// A pattern of the shape (run)OPENER(reading)CLOSER, where the run is one or more base
// characters (see is_base_char) and the reading one or more characters other than the opener,
// the closer and a line feed that holds none of `also_excluded`: such a match ends at the first
// closer after its opener, so a search can find the opener, step back over the run, and read
// the reading without the pattern. With `gaiji_start`, the run may also hold gaiji annotations
// in any mix with the base characters: `gaiji_start`, one or more characters other than "］"
// and the opener, then "］".
struct BaseRunShape {
    // Empty: the pattern is not of this shape.
    std::string_view opener;
    std::string_view closer;
    std::span<const std::string_view> also_excluded;
    std::string_view gaiji_start;
};

struct RubyPattern {
    // Group 1 is the base and group 2 the reading, in every pattern. Shared, so a copy of
    // the entry searches the same compiled program.
    std::shared_ptr<const re2::RE2> regex;
    BaseRunShape base_run;

    // Base and reading from the groups of one match (groups[0] is the whole match).
    RubyPair convert(std::span<const std::string_view> groups) const;
};

// What may stand as a ruby base without a leading bar: kanji, the iteration marks and
// letters.
bool is_base_char(char32_t c);

// The sixteen entries, compiled on first use (safe under concurrent first calls).
const std::vector<RubyPattern>& ruby_patterns();

}  // namespace text::ruby
