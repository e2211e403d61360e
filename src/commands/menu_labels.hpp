/*
 * Declares the command body that switches the menus to another language.
 */
#pragma once
#include "app/command_row.hpp"

namespace commands::menu_labels {

Result<json::Value> update_menu_labels(app::Call& call);

}  // namespace commands::menu_labels
