#include "commands/project/search.hpp"

#include <atomic>
#include <cstdint>

#include "app_fsm/active_state.hpp"
#include "ipc/events.hpp"
#include "json/value.hpp"
#include "search/search.hpp"

namespace commands::project::search {
namespace {

// Counts the searches begun: a search stops as soon as a later one has begun, as the page wants
// only the answer to the query it shows.
std::atomic<std::uint64_t> searches_begun{0};

// The path is copied and the lock released before any file is read: opening, closing and
// the state-change handling must not wait for a long search. The first hits go to the page as
// an event while the rest are read.
Result<json::Value> cmd_search_project(ipc::Call& call) {
    const std::uint64_t this_search = ++searches_begun;
    auto path = call.service<app_fsm::ActiveProjectPath>().path.with(
        [](const std::optional<std::string>& held) { return held; });
    if (!path) return std::unexpected(path.error());
    if (!*path) return err("No project is currently open");
    std::string folder = std::move(**path);
    constexpr std::string_view scheme = "file://";
    if (folder.starts_with(scheme)) folder.erase(0, scheme.size());
    const std::string& query = call.string("query");
    auto& app = call.app();
    const ::search::SearchWatch watch{
        .first_hits =
            [&](const std::vector<::search::SearchResult>& first) {
                (void)app.emit(ipc::events::SEARCH_FIRST_HITS,
                               {{"query", query}, {"results", ::search::to_value(first)}});
            },
        .stopped = [&] { return searches_begun.load() != this_search; },
    };
    auto results = ::search::search_project_content(folder, query, watch);
    if (watch.stopped()) return err("A newer search took this one's place");
    return ::search::to_value(results);
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_search_project",
         Mode::Async,
         {arg("query", String), service<app_fsm::ActiveProjectPath>("projectState")},
         cmd_search_project},
    };
}

}  // namespace commands::project::search
