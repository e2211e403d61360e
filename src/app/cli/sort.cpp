/*
 * Refuses every `sort` request with a fixed error, and gives the result type its JSON and text
 * forms; an empty id list keeps its JSON key but prints nothing.
 */
#include "cli/sort.hpp"

namespace cli::sort {

json::Value SortResult::to_value() const {
    json::Value out = json::Value::object();
    out["updated_ids"] = updated_ids;
    return out;
}

void SortResult::render_text(std::ostream& out) const {
    if (!updated_ids.empty()) out << "Updated sorting for " << updated_ids.size() << " items.\n";
}

RunOutcome<SortResult> run(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {
    return err("The CLI 'sort' command is currently disabled during the binder refactoring.");
}

}  // namespace cli::sort
