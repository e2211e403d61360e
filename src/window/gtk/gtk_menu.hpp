// The native menu bar rendered in GTK.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/app_handle.hpp"
#include "util/result.hpp"

namespace shell::gtk {

// Replaces the rendered menu bar (`current`, packed at the top of `box`) with
// one built from the model. Standard items map to their GTK/WebKit
// counterparts; those with none on this platform (services, hide others, show
// all) stay in the model and are not shown.
Result<void> install_menu_bar(AppHandle& app, GtkBox* box, GtkWidget*& current, const Menu& menu,
                              GtkAccelGroup* accel_group);

// "CmdOrCtrl+Shift+N" in GTK's form ("<Control><Shift>n"); none when the text
// names no key GTK knows.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

// The WebKit editing command of a standard editing role, or null.
const char* editing_command_for(const std::string& role);

// Hands a chosen item to the shell (defined with the shell).
void dispatch_menu_choice(AppHandle& app, const MenuItem& item);

}  // namespace shell::gtk
