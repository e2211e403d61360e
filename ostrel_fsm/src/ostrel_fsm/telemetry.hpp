// The one-line telemetry text of a machine:
//   [app] Status: Running, State: Some(LanguageSelect), Source: Some("system"), Elapsed: 12.30s, Budget: None
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ostrel_fsm/clock.hpp"
#include "ostrel_fsm/status.hpp"

namespace ostrel_fsm {

struct TelemetryFacts {
    std::string_view id;
    MachineStatus status;
    std::optional<std::string_view> state;
    std::optional<std::string_view> source;
    double elapsed_secs;
    std::optional<Duration> budget;
};

std::string telemetry_line(const TelemetryFacts& facts);

// `text` in double quotes; the quotation mark and the backslash get a backslash, NUL, tab, CR and
// LF read \0 \t \r \n, the other C0 controls, DEL and U+0080..U+009F read \u{hex}.
std::string debug_quoted(std::string_view text);

// 10s, 1.5s, 250ms, 1.5µs, 7ns: the largest unit that keeps a whole part, then the significant
// fraction digits.
std::string format_duration(Duration duration);

}  // namespace ostrel_fsm
