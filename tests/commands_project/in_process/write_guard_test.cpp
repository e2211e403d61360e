/*
 * Checks the two steps of the write guard one after the other: a state text becomes a
 * ProjectIoState, and that state decides whether a write may pass. Text that is not matched
 * exactly ends as Closed, and Closed is refused, so an unknown state cannot open the way to a
 * write.
 */
#include "commands/project/write_guard.hpp"

#include <gtest/gtest.h>

namespace {

using commands::project::check_project_io_writable;
using commands::project::project_io_state_from;
using states::types::ProjectIoState;

// Matching is case-sensitive: "Opened" gives Opened, "opened" gives Closed. An empty text and a
// missing one give Closed as well.
TEST(WriteGuard, StateTextsMapExactlyAndEverythingElseIsClosed) {
    const std::pair<std::optional<std::string_view>, ProjectIoState> cases[] = {
        {"Closed", ProjectIoState::Closed},    {"Loading", ProjectIoState::Loading},
        {"Opened", ProjectIoState::Opened},    {"Saving", ProjectIoState::Saving},
        {"Closing", ProjectIoState::Closing},  {"opened", ProjectIoState::Closed},
        {"unstarted", ProjectIoState::Closed}, {"stopped", ProjectIoState::Closed},
        {"", ProjectIoState::Closed},          {std::nullopt, ProjectIoState::Closed},
    };
    for (const auto& [text, state] : cases) EXPECT_EQ(project_io_state_from(text), state) << text.value_or("(none)");
}

TEST(WriteGuard, PassesInOpenedAndClosingOnly) {
    EXPECT_TRUE(check_project_io_writable(ProjectIoState::Opened));
    EXPECT_TRUE(check_project_io_writable(ProjectIoState::Closing));
    for (auto [state, name] :
         {std::pair{ProjectIoState::Closed, "Closed"}, std::pair{ProjectIoState::Loading, "Loading"},
          std::pair{ProjectIoState::Saving, "Saving"}}) {
        auto refused = check_project_io_writable(state);
        // The ASSERT ends the test before error() is read from a result that holds no error.
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  std::string("Cannot write: project_io is not in a writable lifecycle state (state=") + name + ")");
    }
}

}  // namespace
