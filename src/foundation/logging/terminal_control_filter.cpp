/*
 * Keeps the printable text and line feeds by walking the input through a state machine, one
 * decoded character at a time. Line feeds apart, only Ground writes; the other states swallow
 * characters until their sequence ends. A character that cannot belong to the open sequence closes
 * it and is looked at again in the state that follows. Nothing carries over between calls.
 */
#include "logging/terminal_control_filter.hpp"

#include <cstdint>

#include "text/utf8.hpp"

namespace logging {

namespace {

// Also true for tab and carriage return, which are therefore dropped.
bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

enum class State { Ground, Escape, EscapeIntermediate, ControlSequence, String, StringEscape };

}  // namespace

std::string strip_terminal_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    State state = State::Ground;
    std::size_t i = 0;
    while (i < text.size()) {
        // A C1 code counts only as a decoded character: the bytes C2 9B are U+009B and open a
        // control sequence, while a lone byte 9B is not UTF-8 and becomes U+FFFD.
        const auto sequence = text::utf8::decode(text, i);
        i += sequence.length;
        const char32_t cp = sequence.valid ? sequence.code_point : text::utf8::REPLACEMENT;
        if (cp == U'\n') {
            state = State::Ground;
            out += '\n';
            continue;
        }
        bool again = true;
        // Runs until a state has used the character up. An é after an ESC inside a string takes
        // three passes: StringEscape, Escape, then Ground, which prints it and never asks for
        // another.
        while (again) {
            again = false;
            switch (state) {
                case State::Ground:
                    if (cp == 0x1B)
                        state = State::Escape;
                    else if (cp == 0x9B)
                        state = State::ControlSequence;
                    else if (cp == 0x90 || cp == 0x98 || cp == 0x9D || cp == 0x9E || cp == 0x9F)
                        state = State::String;
                    else if (!is_control(cp))
                        text::utf8::encode(cp, out);
                    break;
                case State::Escape:
                    // The openers are tested first because they also lie in 0x30 to 0x7E, the
                    // range that ends a short sequence such as ESC c.
                    if (cp == U'[')
                        state = State::ControlSequence;
                    else if (cp == U']' || cp == U'P' || cp == U'X' || cp == U'^' || cp == U'_')
                        state = State::String;
                    else if (cp >= 0x20 && cp <= 0x2F)
                        state = State::EscapeIntermediate;
                    else if (cp >= 0x30 && cp <= 0x7E)
                        state = State::Ground;
                    else if (cp == 0x1B || is_control(cp)) {
                    }  // stays inside the sequence
                    else {
                        state = State::Ground;
                        again = true;
                    }
                    break;
                case State::EscapeIntermediate:
                    if (cp >= 0x30 && cp <= 0x7E)
                        state = State::Ground;
                    else if (cp >= 0x20 && cp <= 0x2F) {
                    } else if (cp == 0x1B)
                        state = State::Escape;
                    else if (is_control(cp)) {
                    } else {
                        state = State::Ground;
                        again = true;
                    }
                    break;
                case State::ControlSequence:
                    // Digits and semicolons lie in 0x20 to 0x3F and are skipped, so ESC [31m ends
                    // at the m with nothing written.
                    if (cp >= 0x40 && cp <= 0x7E)
                        state = State::Ground;
                    else if (cp >= 0x20 && cp <= 0x3F) {
                    } else if (cp == 0x1B)
                        state = State::Escape;
                    else if (is_control(cp)) {
                    } else {
                        state = State::Ground;
                        again = true;
                    }
                    break;
                case State::String:
                    if (cp == 0x07 || cp == 0x9C)
                        state = State::Ground;
                    else if (cp == 0x1B)
                        state = State::StringEscape;
                    break;
                case State::StringEscape:
                    // ESC \ ends the string; any other ESC starts a new sequence.
                    if (cp == U'\\')
                        state = State::Ground;
                    else {
                        // The ESC is already used up, so in ESC ]0;t ESC [31m the [ is read in
                        // Escape and opens a control sequence.
                        state = State::Escape;
                        again = true;
                    }
                    break;
            }
        }
    }
    return out;
}

}  // namespace logging
