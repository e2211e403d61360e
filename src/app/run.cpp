#include "app/run.hpp"

#include <iostream>

namespace app {

// This build has no desktop shell yet; the window entry says so and fails.
int run() {
    std::cerr << "The window is not available in this build.\n";
    return 1;
}

}  // namespace app
