#include "cli/output.hpp"

namespace cli {

std::string envelope_json(const nlohmann::ordered_json& envelope) {
    // Two-space indent, non-ASCII as UTF-8; arguments are checked UTF-8, and any
    // stray invalid byte from elsewhere is replaced rather than failing the print.
    return envelope.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace cli
