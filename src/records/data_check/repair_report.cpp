/*
 * Turns a data check's report into a JSON value, with the counts beside an array that keeps the
 * results in their order.
 */
#include "data_check/repair_report.hpp"

#include "json/value.hpp"

namespace data_check {

json::Value RepairReport::to_value() const {
    json::Value list = json::Value::array();
    for (const auto& r : results) {
        json::Value item = json::Value::object();
        item["file"] = r.file;
        item["status"] = r.status;
        // The key is written for each result, as null when there are no details, so a reader can
        // count on it.
        item["details"] = r.details ? json::Value(*r.details) : json::Value(nullptr);
        list.push_back(std::move(item));
    }
    json::Value value = json::Value::object();
    value["total_files"] = total_files;
    value["issues_found"] = issues_found;
    value["fixed_files"] = fixed_files;
    value["results"] = std::move(list);
    return value;
}

}  // namespace data_check
