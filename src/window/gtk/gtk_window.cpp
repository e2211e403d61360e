/*
 * Answers geometry questions about one GTK window and moves, resizes or raises it on request.
 * Callers speak physical pixels while GTK speaks logical ones, so readings are multiplied by the
 * scale factor and requests divided by it. Each method wraps its body in call_on_main, so a worker
 * thread waits for the main thread's answer and gets an error once the loop has closed.
 */
#include "gtk/gtk_window.hpp"

#include <algorithm>

#include "gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

std::int32_t physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }

// The clamp comes before the unsigned cast: a width of -1 at scale 2 would otherwise become
// 4294967294 instead of 0.
std::uint32_t physical_extent(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}

// The frame as the window system has it, or the client area before the window is mapped.
GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle rect{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
        // These extents are in root coordinates and take in the window manager's decorations,
        // which the client size below does not.
        gdk_window_get_frame_extents(gdk, &rect);
    } else {
        gtk_window_get_position(window, &rect.x, &rect.y);
        gtk_window_get_size(window, &rect.width, &rect.height);
    }
    return rect;
}

}  // namespace

Result<std::optional<Monitor>> GtkMainWindow::current_monitor() {
    return call_on_main([this]() -> Result<std::optional<Monitor>> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // No window yet, or no monitor, is an empty value and not an error; callers have to test
        // both layers.
        if (!gdk) return std::optional<Monitor>{};
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk);
        if (!monitor) return std::optional<Monitor>{};
        const int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle geometry{};
        GdkRectangle work{};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        Monitor m;
        const char* model = gdk_monitor_get_model(monitor);
        m.name = model ? model : "";
        m.position = {physical(geometry.x, scale), physical(geometry.y, scale)};
        m.size = {physical_extent(geometry.width, scale), physical_extent(geometry.height, scale)};
        m.work_area.position = {physical(work.x, scale), physical(work.y, scale)};
        m.work_area.size = {physical_extent(work.width, scale), physical_extent(work.height, scale)};
        m.scale_factor = scale;
        return std::optional<Monitor>(m);
    });
}

Result<PhysicalSize> GtkMainWindow::outer_size() {
    return call_on_main([this]() -> Result<PhysicalSize> {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        GdkRectangle rect = frame_of(window_);
        return PhysicalSize{physical_extent(rect.width, scale), physical_extent(rect.height, scale)};
    });
}

Result<PhysicalPosition> GtkMainWindow::outer_position() {
    return call_on_main([this]() -> Result<PhysicalPosition> {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        GdkRectangle rect = frame_of(window_);
        return PhysicalPosition{physical(rect.x, scale), physical(rect.y, scale)};
    });
}

Result<void> GtkMainWindow::set_size(PhysicalSize size) {
    return call_on_main([this, size]() -> Result<void> {
        const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
        // GTK refuses sizes below 1, so smaller requests are raised to it. The division drops the
        // remainder: 801 physical pixels at scale 2 become 400 logical ones, which is 800 on
        // screen.
        gtk_window_resize(window_, std::max(1, static_cast<int>(size.width) / scale),
                          std::max(1, static_cast<int>(size.height) / scale));
        return {};
    });
}

Result<void> GtkMainWindow::set_position(PhysicalPosition position) {
    return call_on_main([this, position]() -> Result<void> {
        const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
        // Truncates toward zero, so -3 at scale 2 becomes -1.
        gtk_window_move(window_, position.x / scale, position.y / scale);
        return {};
    });
}

Result<void> GtkMainWindow::set_focus() {
    return call_on_main([this]() -> Result<void> {
        gtk_window_present(window_);
        return {};
    });
}

}  // namespace shell::gtk
