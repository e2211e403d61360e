// A small real project for the automatic exports: one bind "main" over one node, plans written
// into "config/convert.json", the trigger log lines and the rows of the export history.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value_fwd.hpp"
#include "statistics_db/pool.hpp"

namespace export_triggers_test {

inline constexpr const char* PROJECT_UUID = "0190a0b4-0000-7000-8000-00000000aaaa";

// "project.json.zarn" with PROJECT_UUID, and the bind "main" whose one node (asset "a1") holds
// `text` as one paragraph.
void write_project(const std::filesystem::path& folder, const std::string& text);
// A bind of one node whose asset is "<bind id>-a".
void write_bind(const std::filesystem::path& folder, const std::string& bind_id, const std::string& text);
void write_node(const std::filesystem::path& folder, const std::string& asset_id, const std::string& text);

// One plan record; a null trigger leaves the key out, as do an absent bind and interval.
json::Value plan(const std::string& id, const std::string& name, const char* trigger, json::Value options,
                 const std::string& format = "txt", const std::optional<std::string>& target_bind = std::nullopt,
                 std::optional<unsigned> interval_min = std::nullopt);
std::string plans_text(const std::vector<json::Value>& plans);
void write_plans(const std::filesystem::path& folder, const std::vector<json::Value>& plans);

// The trigger lines written to standard error while it lives (no LogManager runs in this
// suite), as "[INF113] trigger_exports[...]: ...": the time stamp and the origin cut off.
class CapturedTriggerLog {
public:
    CapturedTriggerLog();
    ~CapturedTriggerLog();
    CapturedTriggerLog(const CapturedTriggerLog&) = delete;
    CapturedTriggerLog& operator=(const CapturedTriggerLog&) = delete;
    std::vector<std::string> lines();

private:
    bool taken_ = false;
};

struct HistoryRow {
    std::string plan_id;
    std::string trigger;
    std::string project;  // the projects row's key: a UUID text, or the folder path
    bool operator==(const HistoryRow&) const = default;
};
std::vector<HistoryRow> history(const statistics_db::Pool& pool);

}  // namespace export_triggers_test
