// Running the subcommand the command line chose.
#pragma once
#include "cli/cli.hpp"

namespace cli {

// Runs the one subcommand the command line chose and prints its envelope once.
// A failed run is reported in the envelope, not through the exit status.
void run_subcommand(const Commands& command, bool json);

}  // namespace cli
