/*
 * Keeps the JSON writer out of the header's print template.
 */
#include "cli/output.hpp"

#include "json/write.hpp"

namespace cli {

std::string envelope_json(const json::Value& envelope) { return json::to_pretty(envelope); }

}  // namespace cli
