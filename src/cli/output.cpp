/*
 * Renders a command's envelope as text through json::to_pretty.
 */
#include "cli/output.hpp"

#include "json/write.hpp"

namespace cli {

std::string envelope_json(const nlohmann::ordered_json& envelope) { return json::to_pretty(envelope); }

}  // namespace cli
