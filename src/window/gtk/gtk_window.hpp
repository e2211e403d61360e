// The main window on GTK.
#pragma once
#include <string>

#include <gtk/gtk.h>

#include "shell/window.hpp"

namespace shell::gtk {

// The main window; geometry in physical pixels (GTK works in logical ones).
// Every call runs on the main thread.
class GtkMainWindow : public Window {
public:
    GtkMainWindow(std::string label, GtkWindow* window) : label_(std::move(label)), window_(window) {}

    std::string label() const override { return label_; }
    Result<std::optional<Monitor>> current_monitor() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalPosition> outer_position() override;
    Result<void> set_size(PhysicalSize size) override;
    Result<void> set_position(PhysicalPosition position) override;
    Result<void> set_focus() override;

private:
    std::string label_;
    GtkWindow* window_;
};

}  // namespace shell::gtk
