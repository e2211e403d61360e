#pragma once
#include <string>
#include <vector>

#include "json/value_fwd.hpp"

namespace test_support {
struct Backend;
}

namespace menu_test {

// Replaces the recent-projects list with one entry per name.
void set_recent(test_support::Backend& b, const std::vector<std::string>& names);

// The whole menu bar as the tables of the product describe it, with one Open
// Recent item per name.
json::Value expected_menu_bar(bool japanese, const std::vector<std::string>& recent_labels = {});

}  // namespace menu_test
