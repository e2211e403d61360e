/*
 * Removes terminal control sequences and control characters from text, keeping line feeds.
 * strip_terminal_control decodes one code point at a time and feeds it to a state machine; apart
 * from line feeds, output is written only in Ground, so whatever belongs to a sequence is dropped.
 * The state starts at Ground in each call, and a sequence left open at the end of the text yields
 * nothing.
 */
#include "logging/terminal_control_filter.hpp"

#include <cstdint>

namespace logging {

namespace {

constexpr char32_t kInvalid = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. Malformed input yields
// U+FFFD and consumes one byte.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // min is the smallest code point that needs this length. Bytes C0 80 give cp 0, below 0x80, so
    // the overlong form is refused further down.
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++i; return kInvalid; }
    if (i + static_cast<std::size_t>(len) > text.size()) { ++i; return kInvalid; }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) { ++i; return kInvalid; }
        cp = (cp << 6) | (b & 0x3F);
    }
    // i has not moved yet, so a refused sequence costs one byte and the next call starts at the
    // byte after it.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return kInvalid; }
    i += static_cast<std::size_t>(len);
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Tab and carriage return count as controls as well, so Ground drops them.
bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

enum class State { Ground, Escape, EscapeIntermediate, ControlSequence, String, StringEscape };

}  // namespace

std::string strip_terminal_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    State state = State::Ground;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decode(text, i);
        // A line feed ends any open sequence, so an unterminated one swallows the rest of its own
        // line at most.
        if (cp == U'\n') {
            state = State::Ground;
            out += '\n';
            continue;
        }
        bool again = true;
        // Runs the same code point again after a state change that did not consume it. The longest
        // chain is StringEscape, Escape, Ground, and Ground never asks for another pass.
        while (again) {
            again = false;
            switch (state) {
                case State::Ground:
                    // The C1 forms are matched as code points: U+009B opens a control sequence,
                    // but a lone byte 9B is malformed UTF-8 and comes out as U+FFFD.
                    if (cp == 0x1B) state = State::Escape;
                    else if (cp == 0x9B) state = State::ControlSequence;
                    else if (cp == 0x90 || cp == 0x98 || cp == 0x9D || cp == 0x9E || cp == 0x9F) state = State::String;
                    else if (!is_control(cp)) encode(cp, out);
                    break;
                case State::Escape:
                    if (cp == U'[') state = State::ControlSequence;
                    else if (cp == U']' || cp == U'P' || cp == U'X' || cp == U'^' || cp == U'_') state = State::String;
                    else if (cp >= 0x20 && cp <= 0x2F) state = State::EscapeIntermediate;
                    else if (cp >= 0x30 && cp <= 0x7E) state = State::Ground;
                    else if (cp == 0x1B || is_control(cp)) {}  // stays inside the sequence
                    else { state = State::Ground; again = true; }
                    break;
                case State::EscapeIntermediate:
                    if (cp >= 0x30 && cp <= 0x7E) state = State::Ground;
                    else if (cp >= 0x20 && cp <= 0x2F) {}
                    else if (cp == 0x1B) state = State::Escape;
                    else if (is_control(cp)) {}
                    else { state = State::Ground; again = true; }
                    break;
                case State::ControlSequence:
                    // ESC [ 3 1 m stays here through the digits and leaves on m, printing nothing.
                    // U+00E9 cannot belong to the sequence, so it goes back to Ground and is
                    // printed.
                    if (cp >= 0x40 && cp <= 0x7E) state = State::Ground;
                    else if (cp >= 0x20 && cp <= 0x3F) {}
                    else if (cp == 0x1B) state = State::Escape;
                    else if (is_control(cp)) {}
                    else { state = State::Ground; again = true; }
                    break;
                case State::String:
                    // Everything up to BEL or U+009C is discarded, printable text included; ESC is
                    // held until the next character shows whether it ends the string.
                    if (cp == 0x07 || cp == 0x9C) state = State::Ground;
                    else if (cp == 0x1B) state = State::StringEscape;
                    break;
                case State::StringEscape:
                    // ESC \ ends the string; any other ESC starts a new sequence.
                    if (cp == U'\\') state = State::Ground;
                    else { state = State::Escape; again = true; }
                    break;
            }
        }
    }
    return out;
}

}  // namespace logging
