#pragma once
#include <string>
#include <vector>

#include "json/value_fwd.hpp"

namespace menu_test {

// The whole menu bar as the tables of the product describe it, with one Open
// Recent item per name.
json::Value expected_menu_bar(bool japanese, const std::vector<std::string>& recent_names = {});

}  // namespace menu_test
