// The command table is assembled from the command modules' own lists. Each module
// declares its rows (name, mode, parameters, body) beside its bodies, in its rows().
// Adding a command is an edit of its module's list only; a new command module adds its
// list below.
#include "app/command_table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "commands/achievements.hpp"
#include "commands/app_info.hpp"
#include "commands/background.hpp"
#include "commands/debug.hpp"
#include "commands/dialogs.hpp"
#include "commands/error_dialog.hpp"
#include "commands/export_formats.hpp"
#include "commands/fsm.hpp"
#include "commands/lifecycle.hpp"
#include "commands/lock.hpp"
#include "commands/logging.hpp"
#include "commands/menu_labels.hpp"
#include "commands/page_calculator.hpp"
#include "commands/project/assets/payload_commands.hpp"
#include "commands/project/assets/record_commands.hpp"
#include "commands/project/binds/bind_commands.hpp"
#include "commands/project/binds/selection.hpp"
#include "commands/project/importers.hpp"
#include "commands/project/lifecycle/project_lifecycle.hpp"
#include "commands/project/lifecycle/settings.hpp"
#include "commands/project/lifecycle/startup.hpp"
#include "commands/project/nodes/node_commands.hpp"
#include "commands/project/nodes/tree_commands.hpp"
#include "commands/project/search.hpp"
#include "commands/project/validation.hpp"
#include "commands/recent.hpp"
#include "commands/recovery.hpp"
#include "commands/statistics.hpp"
#include "commands/window.hpp"
#include "commands/writing_rhythm.hpp"

namespace app {
namespace {

using RowList = std::vector<ipc::CommandRow> (*)();

// The order of this list does not affect lookup, because the joined rows are sorted afterwards. A
// module missing here has its commands treated as unknown names.
constexpr RowList module_rows[] = {
    commands::achievements::rows,
    commands::app_info::rows,
    commands::background::rows,
    commands::debug::rows,
    commands::dialogs::rows,
    commands::error_dialog::rows,
    commands::export_formats::rows,
    commands::fsm::rows,
    commands::lifecycle::rows,
    commands::lock::rows,
    commands::logging::rows,
    commands::menu_labels::rows,
    commands::page_calculator::rows,
    commands::project::assets::payloads::rows,
    commands::project::assets::records::rows,
    commands::project::binds::rows,
    commands::project::binds::selection::rows,
    commands::project::importers::rows,
    commands::project::lifecycle::rows,
    commands::project::lifecycle::settings::rows,
    commands::project::lifecycle::startup::rows,
    commands::project::nodes::rows,
    commands::project::nodes::tree::rows,
    commands::project::search::rows,
    commands::project::validation::rows,
    commands::recent::rows,
    commands::recovery::rows,
    commands::statistics::rows,
    commands::window::rows,
    commands::writing_rhythm::rows,
};

// Compares lengths first and characters only between names of equal length, so "lock" comes before
// "debug". The sort and the binary search must both use this order, or existing commands would not
// be found. It takes a row and a bare name because that is how lower_bound calls it.
bool lookup_less(const ipc::CommandRow& row, std::string_view name) {
    if (row.name.size() != name.size()) return row.name.size() < name.size();
    return row.name < name;
}

}  // namespace

std::vector<ipc::CommandRow> assemble_command_table(std::vector<ipc::CommandRow> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const ipc::CommandRow& a, const ipc::CommandRow& b) { return lookup_less(a, b.name); });
    // Equal names have equal length and so end up side by side after the sort, which is why
    // comparing neighbours finds every duplicate.
    auto twice = std::adjacent_find(
        rows.begin(), rows.end(), [](const ipc::CommandRow& a, const ipc::CommandRow& b) { return a.name == b.name; });
    if (twice != rows.end()) {
        fmt::print(stderr, "command table: command `{}` is listed twice\n", twice->name);
        std::abort();
    }
    return rows;
}

// Built once, on first use (a function-local static, so thread-safe); the
// dispatcher asks for it when it is installed, so a doubled name stops the start-up.
std::span<const ipc::CommandRow> command_table() {
    // The vector is not changed after it is built, so the spans and row pointers handed out stay
    // valid while the program runs.
    static const std::vector<ipc::CommandRow> table = [] {
        std::vector<ipc::CommandRow> rows;
        // Each list() returns a fresh vector, so its rows can be moved out instead of copied.
        for (RowList list : module_rows) std::ranges::move(list(), std::back_inserter(rows));
        return assemble_command_table(std::move(rows));
    }();
    return table;
}

const ipc::CommandRow* find_command(std::string_view name) {
    auto table = command_table();
    // Finds the first row that does not sort before the name, which may be a different command or
    // the end. With only "lock" and "debug" in the table, "exit" lands on "lock", and the name
    // check below turns that into nullptr.
    auto it = std::lower_bound(table.begin(), table.end(), name, lookup_less);
    if (it == table.end() || it->name != name) return nullptr;
    return &*it;
}

}  // namespace app
