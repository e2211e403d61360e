#include "cli/sort.hpp"

namespace cli::sort {

void to_json(nlohmann::ordered_json& json, const SortResult& result) {
    json = nlohmann::ordered_json::object();
    json["updated_ids"] = result.updated_ids;
}

void render_text(const SortResult& result, std::ostream& out) {
    if (!result.updated_ids.empty()) out << "Updated sorting for " << result.updated_ids.size() << " items.\n";
}

RunOutcome<SortResult> run(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {
    return err("The CLI 'sort' command is currently disabled during the binder refactoring.");
}

}  // namespace cli::sort
