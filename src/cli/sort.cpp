/*
 * Refuses every sort call, whatever its arguments, while SortResult defines how updated ids are
 * written as JSON and as text.
 */
#include "cli/sort.hpp"

namespace cli::sort {

nlohmann::ordered_json SortResult::to_value() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["updated_ids"] = updated_ids;
    return json;
}

void SortResult::render_text(std::ostream& out) const {
    // An empty list prints nothing, where three ids print "Updated sorting for 3 items."
    if (!updated_ids.empty()) out << "Updated sorting for " << updated_ids.size() << " items.\n";
}

RunOutcome<SortResult> run(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {
    return err("The CLI 'sort' command is currently disabled during the binder refactoring.");
}

}  // namespace cli::sort
