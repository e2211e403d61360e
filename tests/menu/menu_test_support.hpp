#pragma once
#include <string>
#include <vector>

#include "json/value.hpp"

namespace menu_test {

// The whole menu bar as the tables of the product describe it, with one Open
// Recent item per name.
json::Value expected_menu_bar(bool japanese, const std::vector<std::string>& recent_names = {});

// What this test process has logged so far (the process-wide log file).
std::string logged_text();

}  // namespace menu_test
