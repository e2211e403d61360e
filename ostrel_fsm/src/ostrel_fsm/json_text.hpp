// A small compact JSON writer for the library's own texts (definitions, state keys): no
// whitespace; strings escape the quotation mark, the backslash and the control characters
// (\b \t \n \f \r, else \u00 with two lower-case hex digits) and keep every other byte as it is.
#pragma once
#include <string>
#include <string_view>

namespace ostrel_fsm::json_text {

void append_string(std::string& out, std::string_view text);

}  // namespace ostrel_fsm::json_text
