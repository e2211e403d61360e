// The window opens where it was left, and its normal geometry is kept as it changes.
#include "gtk/gtk_app_handle.hpp"

#include <algorithm>
#include <iostream>

namespace shell::gtk {

// The saved geometry goes on the window before it is shown, so it opens where it was.
void GtkShell::restore_geometry() {
    // normal_ is filled from the configuration first, so both early returns below leave a usable
    // size and position for the first save.
    GtkWindow* window = GTK_WINDOW(window_);
    normal_.width = config_.width;
    normal_.height = config_.height;
    gtk_window_get_position(window, &normal_.x, &normal_.y);
    auto saved = load_window_geometries(paths().data_dir);
    if (!saved) {
        std::cerr << "The window opens at its default size: " << saved.error() << '\n';
        return;
    }
    const auto found = saved->find(config_.window_label);
    if (found == saved->end()) return;
    std::vector<ScreenArea> screens;
    GdkDisplay* display = gtk_widget_get_display(window_);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        // A negative extent becomes 0 before the cast; without the clamp, -1 would turn into
        // 4294967295 as an unsigned width.
        screens.push_back({area.x, area.y, static_cast<std::uint32_t>(std::max(0, area.width)),
                           static_cast<std::uint32_t>(std::max(0, area.height))});
    }
    const Placement placed = place_window(found->second, config_.min_width, config_.min_height, screens);
    const WindowGeometry& g = placed.geometry;
    // The normal size is set before the window is maximized or made fullscreen, so leaving that
    // state brings this size back.
    gtk_window_set_default_size(window, static_cast<gint>(g.width), static_cast<gint>(g.height));
    if (placed.position) gtk_window_move(window, g.x, g.y);
    gtk_window_set_decorated(window, g.decorated);
    if (g.maximized) gtk_window_maximize(window);
    if (g.fullscreen) gtk_window_fullscreen(window);
    normal_ = g;
    // With no position to restore, the window stays where the system puts it, and that place is
    // read back over the one copied from g.
    if (!placed.position) gtk_window_get_position(window, &normal_.x, &normal_.y);
    if (g.maximized || g.fullscreen) {
        // The window system grants the state later. Until then the window still looks normal, and
        // current_geometry would overwrite the restored normal_ with passing sizes, so settling_
        // holds that back.
        settling_ = true;
        // A window system that never grants the state must not stop the tracking.
        settle_timer_ = g_timeout_add_seconds(
            3,
            [](gpointer self) -> gboolean {
                auto* shell = static_cast<GtkShell*>(self);
                // Returning G_SOURCE_REMOVE ends this source, so its id is cleared; release_gtk
                // would otherwise remove a source that no longer exists.
                shell->settle_timer_ = 0;
                shell->settling_ = false;
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

// Refreshes normal_ only while the window is plainly normal, then adds the present state to a
// copy. A window of 900x600 that is maximized therefore yields 900x600 with maximized set, not the
// size of the screen.
WindowGeometry GtkShell::current_geometry() {
    GtkWindow* window = GTK_WINDOW(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // Before the window is realized there is no GdkWindow; the state then reads as empty, and the
    // gdk test below keeps normal_ untouched.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    const bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (settling_ && (maximized || fullscreen)) settling_ = false;
    const bool normal =
        !maximized && !fullscreen && (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
    if (gdk && normal && !settling_) {
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(window, &width, &height);
        gtk_window_get_position(window, &normal_.x, &normal_.y);
        normal_.width = static_cast<std::uint32_t>(std::max(1, width));
        normal_.height = static_cast<std::uint32_t>(std::max(1, height));
    }
    WindowGeometry g = normal_;
    g.maximized = maximized;
    g.fullscreen = fullscreen;
    g.decorated = gtk_window_get_decorated(window) != FALSE;
    return g;
}

gboolean GtkShell::on_geometry_event(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShell*>(self)->geometry_changed();
    // FALSE lets GTK go on with its own handling of the event.
    return FALSE;
}

// Moving or resizing sends a stream of events: the file is written once things calm down.
void GtkShell::geometry_changed() {
    // Each event restarts the wait: events at 0, 100 and 300 ms lead to one save at about 700 ms.
    if (save_timer_) g_source_remove(save_timer_);
    save_timer_ = g_timeout_add(
        400,
        [](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkShell*>(self);
            // Cleared before the call, because save_geometry removes any timer still recorded and
            // this one is already ending.
            shell->save_timer_ = 0;
            shell->save_geometry(false);
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkShell::save_geometry(bool now) {
    if (save_timer_) {
        g_source_remove(save_timer_);
        save_timer_ = 0;
    }
    const WindowGeometry geometry = current_geometry();
    auto writer = geometry_writer_;
    std::uint64_t mine = 0;
    {
        std::lock_guard lock(writer->mutex);
        // Each save takes the next number, which lets a job tell whether a newer one has been
        // asked for since.
        mine = ++writer->latest;
    }
    // The geometry, directory and label are captured by value, so the job reads nothing from the
    // shell or GTK and can run on another thread.
    auto job = [writer, mine, geometry, dir = paths().data_dir, label = config_.window_label] {
        std::lock_guard lock(writer->mutex);
        // If save 4 is still waiting when save 5 takes its number, job 4 finds latest at 5 and
        // leaves, so old geometry never lands on top of new.
        if (mine != writer->latest) return;
        auto saved = save_window_geometry(dir, label, geometry);
        if (!saved && !writer->reported) {
            writer->reported = true;
            std::cerr << "The window's size and position cannot be kept: " << saved.error() << '\n';
        }
    };
    // Run in place, the write has been tried by the time this returns, which run_loop relies on as
    // it shuts down.
    if (now)
        job();
    else
        spawn(std::move(job));
}

}  // namespace shell::gtk
