/*
 * Loads the project's convert settings, picks the plans whose trigger matches and takes them
 * through the interval check, the choice of a bind, the export and the history record. The run is
 * read only, and the project key and start time are worked out once and shared by its plans.
 * Expected failures are logged and end only the plan they concern, except unreadable settings,
 * which end the run.
 */
#include "app_fsm/export_run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "export/plans.hpp"
#include "export/runner.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "logging/log.hpp"
#include "migration/detect.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "removal/kept_index.hpp"

namespace layout = project_files::layout;

namespace app_fsm {

namespace {

using log_codes::LogCode;
using logging::LogLevel;

constexpr std::string_view FILE_URL_PREFIX = "file://";
constexpr std::int64_t MS_PER_MINUTE = 60'000;

std::int64_t now_ms() {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before the epoch gives 0 instead of a negative time.
    return since.count() > 0 ? since.count() : 0;
}

// The project's UUID from its settings file, or the folder path when the file gives none.
std::string project_key(const std::string& project_dir) {
    // Each step that fails falls back to the folder path, so an unreadable settings file changes
    // the key of the history record but does not stop the export.
    if (!migration::detect_version(project_dir)) return project_dir;
    const auto text = project_files::read_text_file(std::filesystem::path(project_dir) / layout::PROJECT_FILE);
    if (!text) return project_dir;
    auto settings = json::from_text<json::Value>(*text);
    if (!settings || !settings->is_object()) return project_dir;
    const auto id = settings->find("id");
    if (id == settings->end() || !id->is_string()) return project_dir;
    return id->get<std::string>();
}

// Puts the trigger in front of each message, so the lines of one run can be told apart from those
// of another trigger.
class RunLog {
public:
    explicit RunLog(std::string_view trigger) : trigger_(trigger) {}
    template <class... Args>
    void operator()(LogLevel level, LogCode code, fmt::format_string<Args...> text, Args&&... args) const {
        logging::log(level, code,
                     fmt::format("trigger_exports[{}]: {}", trigger_, fmt::format(text, std::forward<Args>(args)...)));
    }

private:
    // A view, not a copy: the string given to the constructor must outlive the log. In
    // run_trigger_exports it is the run's own trigger.
    std::string_view trigger_;
};

// False when the plan ran too recently; a failed look-up lets it run.
bool interval_passed(const ExportRun& run, const export_::ConvertCardConfig& plan, std::int64_t now,
                     const RunLog& log) {
    // No interval, an interval of 0 and an absent history all mean that the plan is due, and the
    // database is not asked.
    if (!plan.auto_export_interval_min || *plan.auto_export_interval_min == 0 || !run.history.available()) return true;
    auto last = run.history.last_success(plan.id);
    if (!last) {
        log(LogLevel::Warn, LogCode::AppIoError, "Failed to query last export success time: {}", last.error());
        return true;
    }
    if (!*last || **last <= 0) return true;
    // Division drops the started minute. With an interval of 10, a success 599,999 ms ago counts
    // as 9 minutes and skips the plan, while 600,000 ms counts as 10 and lets it run. A last
    // success later than now also skips it.
    const std::int64_t elapsed = (now - **last) / MS_PER_MINUTE;
    if (elapsed >= static_cast<std::int64_t>(*plan.auto_export_interval_min)) return true;
    log(LogLevel::Info, LogCode::AppInfo,
        "Plan '{}' skipped because interval limit ({} min) has not passed yet. (Elapsed: {} min)", plan.name,
        *plan.auto_export_interval_min, elapsed);
    return false;
}

std::optional<std::string> plan_bind(const ExportRun& run, const export_::ConvertCardConfig& plan) {
    // The plan's own bind wins; an empty string counts as none and falls back to the bind that was
    // active when the run was started, which may be absent too.
    if (plan.target_bind_id && !plan.target_bind_id->empty()) return plan.target_bind_id;
    return run.active_bind_id;
}

void run_plan(const ExportRun& run, const export_::ConvertCardConfig& plan, const std::string& key, std::int64_t now,
              const RunLog& log) {
    if (!interval_passed(run, plan, now, log)) return;
    const auto bind = plan_bind(run, plan);
    if (!bind) {
        log(LogLevel::Warn, LogCode::AppIoError, "Plan '{}' has no targetBindId and no active bind, skipping",
            plan.name);
        return;
    }
    log(LogLevel::Info, LogCode::AppInfo, "Running plan '{}' (bind: {})", plan.name, *bind);
    const auto states = export_::resolve_include_export_states(plan);
    const auto& options = plan.options;
    // An empty file name is passed on as absent, so the exporter sees one form of "not given"
    // beside the default name.
    auto file_name = options.file_name && !options.file_name->empty() ? options.file_name : std::nullopt;
    // What the open project keeps, as the broker asks it before a file is replaced.
    const auto kept = removal::KeptIndex::of_open_project(run.project_dir);
    // The exporter gets a bare pointer to the kept index, so `kept` has to live until this call
    // returns.
    auto written =
        export_::run_export_internal({.project_folder = run.project_dir,
                                      .format = plan.format,
                                      .target = plan.target,
                                      .bind_id = *bind,
                                      .include_states = std::vector<std::string>(states.begin(), states.end()),
                                      .default_name = plan.name,
                                      .file_name = file_name,
                                      .encoding = options.encoding,
                                      .ruby_style = options.ruby_style,
                                      .local_path = options.local_path,
                                      .kept = kept.get()});
    // A failed plan leaves no history record, so its interval still counts from the last success
    // and the next trigger may try it again.
    if (!written) {
        log(LogLevel::Error, LogCode::AppIoError, "Plan '{}' failed: {}", plan.name, written.error());
        return;
    }
    log(LogLevel::Info, LogCode::AppInfo, "Plan '{}' succeeded: {}", plan.name, *written);
    if (!run.history.available()) return;
    // The time is read afresh here, so the next interval starts at the end of this export and not
    // at the start of the run. A failed record is logged only, since the file has already been
    // written.
    if (auto recorded = run.history.record_export(plan.id, key, run.trigger, now_ms()); !recorded)
        log(LogLevel::Error, LogCode::AppIoError, "Failed to update export success history: {}", recorded.error());
}

}  // namespace

std::string project_dir_from_active_path(std::string_view active_path) {
    if (active_path.starts_with(FILE_URL_PREFIX)) active_path.remove_prefix(FILE_URL_PREFIX.size());
    return std::string(active_path);
}

void run_trigger_exports(const ExportRun& run) {
    const RunLog log(run.trigger);
    auto settings = export_::load_convert_settings(run.project_dir);
    if (!settings) {
        log(LogLevel::Error, LogCode::AppIoError, "Failed to load convert.json: {}", settings.error());
        return;
    }
    // The pointers lead into settings->cards, which must not be changed or moved before the last
    // plan has run.
    std::vector<const export_::ConvertCardConfig*> plans;
    for (const auto& plan : settings->cards)
        if (plan.trigger == run.trigger) plans.push_back(&plan);
    // A trigger without matching plans ends here, before the project settings are read and without
    // a log line.
    if (plans.empty()) return;
    const std::string key = project_key(run.project_dir);
    log(LogLevel::Info, LogCode::AppInfo, "Starting {} plan(s)", plans.size());
    // Plans are measured against one moment, so a slow export does not make the plans after it
    // look due.
    const std::int64_t now = now_ms();
    for (const auto* plan : plans) run_plan(run, *plan, key, now, log);
    log(LogLevel::Info, LogCode::AppInfo, "All exports completed");
}

}  // namespace app_fsm
