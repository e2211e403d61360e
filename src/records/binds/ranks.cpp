#include "binds/ranks.hpp"

#include "types/bind.hpp"

namespace binds {
namespace {

constexpr std::string_view START_RANK = "0|h00000:";
constexpr std::string_view FIRST_SIBLING_RANK = "0|i00000:";

bool sorts_before(std::string_view a, std::string_view b) { return types::rank_less(a, b); }

// '0'-'9' and 'a'-'z' read as 0-35; anything else as 0.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return 0;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// '0' and every character before it; bytes of non-ASCII characters lie above.
bool at_or_below_zero(char c) { return static_cast<unsigned char>(c) <= '0'; }

// The byte at which two texts first differ (the shorter length when one begins the other),
// moved back to the start of its character so a cut there never splits a UTF-8 sequence.
std::size_t first_difference(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    while (i > 0 && i < a.size() && is_continuation_byte(a[i])) --i;
    return i;
}

// The middle one of the value digits that sort strictly between two characters, if any.
std::optional<char> digit_between(char low, char high) {
    std::string inside;
    for (char d : RANK_DIGITS)
        if (static_cast<unsigned char>(low) < static_cast<unsigned char>(d) &&
            static_cast<unsigned char>(d) < static_cast<unsigned char>(high))
            inside.push_back(d);
    if (inside.empty()) return std::nullopt;
    return inside[inside.size() / 2];
}

// The value-wise midpoint: right whenever the two values differ inside both of them.
std::string value_midpoint(std::string_view lower, std::string_view upper) {
    auto [bucket, low] = split_rank(lower);
    auto high = split_rank(upper).second;
    if (!sorts_before(low, high)) return generate_next_rank(lower);
    std::size_t i = first_difference(low, high);
    int below = i < low.size() ? digit_value(low[i]) : 0;
    int above = i < high.size() ? digit_value(high[i]) : 0;
    if (above > below + 1) {
        int mid = below + (above - below) / 2;
        return bucket + low.substr(0, i) + RANK_DIGITS[static_cast<std::size_t>(mid)] + ":";
    }
    return bucket + low + "m:";
}

// A text strictly between `lower` and `upper` (lower sorting first), for the pairs the value-wise
// midpoint misorders: a value that begins the other, texts that differ past the value, ranks of
// other shapes.
std::string whole_text_midpoint(std::string_view lower, std::string_view upper) {
    const std::string low(lower);
    std::size_t common = first_difference(lower, upper);
    if (common < lower.size()) {
        if (auto digit = digit_between(lower[common], upper[common])) return low.substr(0, common) + *digit + ":";
        // Any extension of `lower` stays below `upper`, which is larger at `common`; keep the
        // final ":" in place when the change lies past the difference.
        if (low.ends_with(':') && common + 1 < low.size()) return low.substr(0, low.size() - 1) + "m:";
        return low + "m";
    }
    // `lower` begins `upper`: continue `lower` with something below the rest of `upper`.
    std::string_view rest = upper.substr(lower.size());
    for (std::size_t j = 0; j < rest.size(); ++j) {
        char c = rest[j];
        if (at_or_below_zero(c)) continue;
        int value = digit_value(c);
        char below = value > 0 ? RANK_DIGITS[static_cast<std::size_t>(value / 2)] : '5';
        return low + std::string(rest.substr(0, j)) + below + ":";
    }
    if (rest.size() >= 2) return low + std::string(rest.substr(0, rest.size() - 1));
    if (rest[0] != '\0') return low + static_cast<char>(rest[0] - 1);
    return low + "m";  // nothing lies between a text and itself followed by NUL
}

}  // namespace

std::pair<std::string, std::string> split_rank(std::string_view rank) {
    std::string bucket = "0|";
    std::string_view value = rank;
    if (auto bar = rank.find('|'); bar != std::string_view::npos) {
        bucket = std::string(rank.substr(0, bar + 1));
        value = rank.substr(bar + 1);
        if (auto second = value.find('|'); second != std::string_view::npos) value = value.substr(0, second);
    }
    if (value.ends_with(':')) value.remove_suffix(1);
    return {std::move(bucket), std::string(value)};
}

std::string generate_next_rank(std::optional<std::string_view> rank) {
    std::string text(rank.value_or(START_RANK));
    if (text.empty()) return std::string(START_RANK);
    bool had_colon = text.ends_with(':');
    if (had_colon) text.pop_back();
    if (text.empty()) return "m:";
    char& last = text.back();
    if ((last >= '0' && last <= '8') || (last >= 'a' && last <= 'y'))
        ++last;
    else if (last == '9')
        last = 'a';
    else
        text.push_back('m');
    if (had_colon) text.push_back(':');
    return text;
}

std::string generate_prev_rank(std::optional<std::string_view> rank) {
    const std::string_view given = rank.value_or(START_RANK);
    auto [bucket, value] = split_rank(given);
    for (std::size_t i = value.size(); i-- > 0;) {
        char& c = value[i];
        if (at_or_below_zero(c)) continue;
        if (c == 'a')
            c = '9';
        else if ((c > 'a' && c <= 'z') || (c > '0' && c <= '9'))
            --c;
        return bucket + value + ":";
    }
    // Only "0"s and lower: five "0"s sort first unless the value already has as many; then one
    // more "0" before the ":" does.
    if (value.size() < 5) return bucket + "00000:";
    return bucket + value + "0:";
}

std::string generate_between_rank(std::string_view lower, std::string_view upper) {
    std::string rank = value_midpoint(lower, upper);
    if (!sorts_before(lower, upper)) return rank;
    if (sorts_before(lower, rank) && sorts_before(rank, upper)) return rank;
    return whole_text_midpoint(lower, upper);
}

std::string SiblingRanks::next(const std::string& parent) {
    auto [it, first] = last_.try_emplace(parent, FIRST_SIBLING_RANK);
    if (!first) it->second += 'z';
    return it->second;
}

}  // namespace binds
