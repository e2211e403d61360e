#include "cli/run.hpp"

#include "cli/convert.hpp"
#include "cli/fixture.hpp"
#include "cli/import.hpp"
#include "cli/new.hpp"
#include "cli/output.hpp"
#include "cli/project.hpp"
#include "cli/repair.hpp"
#include "cli/scan.hpp"
#include "cli/sort.hpp"
#include "cli/titles.hpp"
#include "migration/migrate.hpp"
#include "project_files/file_names.hpp"

#include <fmt/format.h>

#include <exception>
#include <type_traits>

namespace cli {

namespace {

// Calls one run operation and prints what it returns. An exception escaping a
// run is a fault of that run: it becomes a failed envelope instead of a crash.
template <class Run>
void finish(Run&& run, bool json) {
    using Outcome = std::invoke_result_t<Run>;
    using Record = typename Outcome::value_type::record_type;
    Outcome outcome = err("");
    try {
        outcome = run();
    } catch (const std::exception& e) {
        outcome = err(fmt::format("Internal error: {}", e.what()));
    } catch (...) {
        outcome = err("Internal error: unknown exception");
    }
    print_cli_output(envelope_of<Record>(std::move(outcome)), json);
}

// One function per subcommand, in the order of the grammar.
void dispatch(const Repair& command, bool json) {
    finish([&] { return repair::run(command.check, command.action); }, json);
}
void dispatch(const New& command, bool json) {
    finish([&] { return new_project::run(command.name, command.path); }, json);
}
void dispatch(const Project& command, bool json) {
    finish([&] { return project::run(command.action); }, json);
}
void dispatch(const Titles& command, bool json) {
    finish([&] { return titles::run(command.action); }, json);
}
void dispatch(const Sort& command, bool json) {
    finish([&] { return sort::run(command.path, command.order, command.set); }, json);
}
void dispatch(const Import& command, bool json) {
    finish([&] { return import::run(command.file, command.project, command.check, command.format); }, json);
}
void dispatch(const Scan& command, bool json) {
    finish([&] { return scan::run(command.file, command.verbose, command.issues, command.format); }, json);
}
void dispatch(const Convert& command, bool json) {
    finish(
        [&] {
            return convert::run(command.input, command.output, command.from, command.to, command.check,
                                command.ruby_style);
        },
        json);
}
// migrate's success envelope is built here, not by a run of this module:
// no message, the migration result as data.
void dispatch(const Migrate& command, bool json) {
    using migration::MigrationResult;
    finish(
        [&]() -> RunOutcome<MigrationResult> {
            auto result = migration::migrate::run_migration(command.path, command.dry_run, command.no_backup);
            if (!result) return err(project_files::about_file(command.path, result.error()));
            return succeeded(std::optional<std::string>(), std::move(*result));
        },
        json);
}
void dispatch(const Fixture& command, bool json) {
    finish([&] { return fixture::run(command.out, command.version); }, json);
}

}  // namespace

void run_subcommand(const Commands& command, bool json) {
    std::visit([json](const auto& chosen) { dispatch(chosen, json); }, command);
}

}  // namespace cli
