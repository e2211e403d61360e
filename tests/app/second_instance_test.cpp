/*
 * Checks that a second start of the program reaches the UI as exactly one event carrying its
 * arguments unchanged, including the non-ASCII path and the empty string.
 */
#include "app/second_instance.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "support/app_backend.hpp"

namespace {

TEST(SecondInstance, HandsTheWholeArgumentListToTheUiAndNothingElse) {
    test_support::Backend backend;
    // Start-up has already produced events, so only the growth counts.
    const std::size_t before = backend.app->events().size();
    const std::vector<std::string> args{"/opt/ostrel-vivividi", "/home/u/原稿", "--json", ""};
    app::on_second_instance(*backend.app, args, "/home/u");
    backend.app->drain_ui_queue();

    const auto events = backend.app->events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().event, "single-instance");
    EXPECT_EQ(events.back().payload, json::Value(args));
}

}  // namespace
