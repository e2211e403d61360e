#include "app/launch_path.hpp"

#include <algorithm>

#include "cli/cli.hpp"
#include "util/normal_path.hpp"

namespace app {

std::vector<std::string> with_absolute_path(std::vector<std::string> args, const std::filesystem::path& cwd) {
    auto cli = cli::try_parse_cli(args);
    if (!cli || cli->command || !cli->path || args.empty()) return args;
    // The top level has no option that takes a value, so the first word equal to PATH is it.
    const auto at = std::find(args.begin() + 1, args.end(), *cli->path);
    if (at != args.end()) *at = util::absolute_normal_path(*at, cwd);
    return args;
}

}  // namespace app
