/*
 * Appends text to a string as a quoted JSON literal, copying runs of ordinary bytes in one piece
 * and stopping only at bytes that need an escape.
 */
#include "ostrel_fsm/json_text.hpp"

namespace ostrel_fsm::json_text {

void append_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run of bytes that need no escape
    auto flush = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since a UTF-8 byte such as 0xC3 would be negative in a signed char and wrongly
        // count as below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        flush(i);
        plain = i + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += HEX[byte >> 4];
                out += HEX[byte & 0xf];
        }
    }
    flush(text.size());
    out += '"';
}

}  // namespace ostrel_fsm::json_text
