/*
 * Dumps JSON as text; bytes that are not valid UTF-8 become U+FFFD, where the library's default
 * handler would throw.
 */
#include "builtin/project/types/write.hpp"

namespace builtin::project::types {

std::string write_pretty(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string write_compact(const nlohmann::ordered_json& value) {
    // An indent of -1 selects the single-line form.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace builtin::project::types
