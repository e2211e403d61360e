/*
 * Renders one machine's facts as a single line of text. telemetry_line joins the parts in a fixed
 * order and writes the optional ones as Some(...) or None, using debug_quoted for the source and
 * format_duration for the budget.
 */
#include "ostrel_fsm/telemetry.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace ostrel_fsm {
namespace {

void append_hex_escape(std::string& out, unsigned code) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, code, 16);
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

// The whole part, then '.' and the fraction's digits up to its last non-zero one; `unit` is the
// value of the fraction's first digit.
std::string decimal(std::uint64_t whole, std::uint64_t fraction, std::uint64_t unit, std::string_view suffix) {
    std::string out = std::to_string(whole);
    if (fraction > 0) out += '.';
    // Stopping once the fraction is 0 drops trailing zeros, while leading ones are kept: whole 1,
    // fraction 50000000 and unit 100000000 write 0, then 5, giving 1.05.
    while (fraction > 0 && unit > 0) {
        out += static_cast<char>('0' + fraction / unit);
        fraction %= unit;
        unit /= 10;
    }
    out += suffix;
    return out;
}

std::string two_decimals(double value) {
    char buffer[64];
    // to_chars ignores the locale, so the separator is a dot whatever the program has set.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, end);
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            // Each continue moves on to the next byte of the for loop, skipping the hex and plain
            // branches below.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            append_hex_escape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the C1 controls, are the two bytes C2 80..C2 9F in UTF-8.
            append_hex_escape(out, static_cast<unsigned char>(text[++i]));
        } else {
            // Other bytes, including those of longer UTF-8 sequences, pass through unchanged.
            out += text[i];
        }
    }
    out += '"';
    return out;
}

// Picks the largest unit with a non-zero whole part and counts a negative duration as zero:
// 1500000 ns gives 1.5ms, 2000 ns gives 2µs and 0 gives 0ns.
std::string format_duration(Duration duration) {
    const auto total = static_cast<std::uint64_t>(std::max(Duration::zero(), duration).count());
    const std::uint64_t secs = total / 1'000'000'000;
    const std::uint64_t nanos = total % 1'000'000'000;
    if (secs > 0) return decimal(secs, nanos, 100'000'000, "s");
    if (nanos >= 1'000'000) return decimal(nanos / 1'000'000, nanos % 1'000'000, 100'000, "ms");
    if (nanos >= 1'000) return decimal(nanos / 1'000, nanos % 1'000, 100, "µs");
    return decimal(nanos, 0, 1, "ns");
}

std::string telemetry_line(const TelemetryFacts& facts) {
    std::string out = "[";
    out += facts.id;
    out += "] Status: ";
    out += status_name(facts.status);
    out += ", State: ";
    if (facts.state) {
        out += "Some(";
        out += *facts.state;
        out += ')';
    } else {
        out += "None";
    }
    out += ", Source: ";
    // The source is free text from the sender, so its quotes and line breaks are escaped; the id
    // and state go in as they are.
    out += facts.source ? "Some(" + debug_quoted(*facts.source) + ")" : "None";
    out += ", Elapsed: ";
    out += two_decimals(facts.elapsed_secs);
    out += "s, Budget: ";
    out += facts.budget ? "Some(" + format_duration(*facts.budget) + ")" : "None";
    return out;
}

}  // namespace ostrel_fsm
