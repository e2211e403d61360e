/*
 * Records the boot time, then runs either the window application or, when the command line names
 * one, a subcommand.
 */
#include "app/run.hpp"
#include "app_config/app_config.hpp"
#include "cli/cli.hpp"
#include "cli/run.hpp"
#include "shell/window_module.hpp"

#include <chrono>
#include <iostream>

int main(int argc, char** argv) {
    auto boot = app_config::millis_since_epoch(std::chrono::system_clock::now());
    if (!boot) {
        std::cerr << boot.error() << '\n';
        return app_config::FATAL_EXIT_STATUS;
    }
    app_config::BOOT_TIME_MS.set(*boot);

    // parse_cli is called without arguments, so the process arguments have to be handed over
    // first.
    cli::set_process_args(argc, argv);
    const cli::Cli cli = cli::parse_cli();
    if (!cli.command) return app::run(shell::run_window_module);
    cli::run_subcommand(*cli.command, cli.json);
    return 0;
}
