// Rank texts order the children of one bind parent: bucket, "|", a base-36 value, ":". Siblings
// sort by the whole texts compared as unsigned bytes, so new ranks are made to fall in the right
// place by that order. A node moved into a gap left without room re-ranks its new siblings
// (binds/reorder.hpp).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace binds {

// The digits of a rank's base-36 value, in their order.
inline constexpr std::string_view RANK_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";

// The bucket with its "|" ("0|" when there is no "|") and the value without one final ":".
// Pieces after a second "|" are dropped.
std::pair<std::string, std::string> split_rank(std::string_view rank);

// A rank after `rank` (after "0|h00000:" when none is given): its last value character steps
// up, or "m" is appended to it. The empty text gives "0|h00000:".
std::string generate_next_rank(std::optional<std::string_view> rank);

// A rank before `rank` (before "0|h00000:" when none is given); for every well-formed rank the
// answer sorts strictly before it.
std::string generate_prev_rank(std::optional<std::string_view> rank);

// A rank strictly between `lower` and `upper` whenever `lower` sorts below `upper`; otherwise
// the rank after `lower`.
std::string generate_between_rank(std::string_view lower, std::string_view upper);

// The ranks of a bind built child by child in order, as an import builds one: each parent's
// first child gets "0|i00000:", each later one its elder sibling's rank with a "z" more, so the
// children sort in the order they came.
class SiblingRanks {
public:
    std::string next(const std::string& parent);

private:
    std::map<std::string, std::string, std::less<>> last_;
};

}  // namespace binds
