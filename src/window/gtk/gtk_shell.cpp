// The window and its loop: built, run, closed and quit, and the menu's standard roles.
#include "gtk/gtk_shell.hpp"

#include <csignal>
#include <iostream>

#include <glib-unix.h>

#include "gtk/gtk_app_handle.hpp"
#include "ipc/events.hpp"
#include "json/value.hpp"

namespace shell::gtk {
namespace {

std::string text_of(const std::filesystem::path& path) { return path.string(); }

}  // namespace

// Builds from the inside out: the web context with its scheme, the message channel, the view using
// both, then the window around it. The callbacks get a bare pointer to this shell, which must
// outlive them.
Result<void> GtkShell::build_window() {
    const auto data_dir = paths().data_dir / "webkit";
    const auto cache_dir = paths().data_dir / "webkit-cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", text_of(data_dir).c_str(), "base-cache-directory", text_of(cache_dir).c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Registered before any view exists, so the first page load already finds its handler.
    webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Lets WebKit treat our pages as a secure context, as it does https, and the next call allows
    // cross-origin requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive without a receiver.
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_page_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

    // The context and content manager can only be given at construction, hence g_object_new with
    // properties.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(config_.width),
                                static_cast<gint>(config_.height));
    GdkGeometry geometry{};
    geometry.min_width = static_cast<gint>(config_.min_width);
    geometry.min_height = static_cast<gint>(config_.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    accel_group_ = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
    // The window holds its own reference, so accel_group_ remains usable for menus as long as the
    // window lives.
    g_object_unref(accel_group_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    // Runs before the geometry handlers are connected, so restoring does not itself schedule a
    // save, and after the default size, which a saved one replaces.
    restore_geometry();
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_geometry_event), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_geometry_event), this);

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed from the end and expanding, the view fills what the menu bar, packed from the start,
    // leaves above it.
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    main_window_ = std::make_shared<GtkMainWindow>(config_.window_label, GTK_WINDOW(window_));
    return {};
}

// Shows the window, blocks in gtk_main until the application quits, then shuts down in a fixed
// order: the geometry is saved while the window still exists, GTK is released, and the tasks are
// joined last.
GuiOutcome GtkShell::run_loop(const GuiHooks& hooks) {
    if (hooks.prepare) hooks.prepare(*this);
    gtk_widget_show_all(window_);
    // Typing goes to the page from the start, not to the menu bar.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, config_.start_url.c_str());
    // The setup step runs once the loop is iterating, so that what it posts runs too.
    auto* ready = new std::function<void()>([this, &hooks] {
        if (hooks.ready) hooks.ready(*this);
    });
    // Default priority puts this ahead of ordinary idle work. The callback holds hooks by
    // reference, which stays valid because run_loop does not return while the loop runs; the
    // function object is deleted with its source.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    guint signal_sources[3];
    int i = 0;
    // GLib delivers these signals through the main loop, so the handler runs as normal code and
    // may touch GTK and the backend.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) signal_sources[i++] = g_unix_signal_add(signal, on_quit_signal, this);
    gtk_main();
    // The handler keeps its source alive, so the sources have to be removed by id here.
    for (guint source : signal_sources) g_source_remove(source);
    if (hooks.ended) hooks.ended();
    // Must come before release_gtk, since it reads the size and state from the window.
    save_geometry(true);
    release_gtk();
    join_tasks(std::chrono::seconds(3));
    return outcome_;
}

// On the main thread once the loop has ended: what was posted still runs, later posts are
// refused, and the window goes while this thread can still touch it.
void GtkShell::release_gtk() {
    close_main_loop();
    // Each answers its task with nothing chosen as it goes.
    for (GtkWidget* dialog : std::vector<GtkWidget*>(file_dialogs_)) gtk_widget_destroy(dialog);
    // Both timers carry a bare pointer to this shell and would call into it if they outlived it.
    if (save_timer_) g_source_remove(save_timer_);
    if (settle_timer_) g_source_remove(settle_timer_);
    save_timer_ = settle_timer_ = 0;
    if (window_) gtk_widget_destroy(window_);
    // The box, menu bar and view are inside the window and went with it, so their pointers are
    // cleared too; current_uri, for one, checks view_ for null.
    window_ = box_ = menu_bar_ = nullptr;
    view_ = nullptr;
    if (context_) g_object_unref(context_);
    context_ = nullptr;
}

// Closing the window ends the application unless the backend holds the close back.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WindowEvent event{WindowEvent::Kind::CloseRequested, shell->config_.window_label};
    shell->dispatch_window_event(event);
    if (!event.close_prevented) shell->exit(0);
    // TRUE stops GTK from destroying the window itself. It stays until release_gtk, so a close
    // held back changes nothing and the last save can still read it.
    return TRUE;
}

// Quit in the menu, logout (SIGTERM), Ctrl+C (SIGINT), a closed terminal (SIGHUP): one exit
// request the backend may hold back until it has shut down.
void GtkShell::request_quit() {
    RunEvent event{RunEvent::Kind::ExitRequested, {}};
    dispatch_run_event(event);
    // The handlers get the event by reference and can set exit_prevented before it is read here.
    if (!event.exit_prevented) exit(0);
}

gboolean GtkShell::on_quit_signal(gpointer self) {
    static_cast<GtkShell*>(self)->request_quit();
    // Keeping the source means that a later signal asks again if this request was held back.
    return G_SOURCE_CONTINUE;
}

Result<void> GtkShell::clear_browsing_data() {
    // The web context belongs to the main thread, so the work goes there whichever thread calls.
    return call_on_main([this]() -> Result<void> {
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
        // A time span of 0 covers data of every age. No callback is given, so success means the
        // clearing was started, not that it has finished.
        webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
        return {};
    });
}

// Carries out a chosen standard item by its role; a role that matches no branch does nothing.
void GtkShell::standard_chosen(const std::string& role) {
    if (role == "quit") {
        request_quit();
    } else if (role == "close-window") {
        // Goes through the delete event, so on_delete still lets the backend hold the close back.
        gtk_window_close(GTK_WINDOW(window_));
    } else if (role == "minimize" || role == "hide") {
        gtk_window_iconify(GTK_WINDOW(window_));
    } else if (role == "fullscreen") {
        GdkWindow* gdk = gtk_widget_get_window(window_);
        // Toggles on the state the window system reports, so it is right even when fullscreen was
        // entered or left by other means.
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(GTK_WINDOW(window_));
        else
            gtk_window_fullscreen(GTK_WINDOW(window_));
    } else if (role == "about") {
        gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", config_.title.c_str(), nullptr);
    } else if (role == "undo" || role == "redo") {
        // WebKit's own undo would take back what it saw typed, beside the editor's history.
        (void)emit(ipc::events::EDIT_HISTORY, json::Value(role));
    } else if (const char* command = editing_command_for(role)) {
        // Cut, copy, paste and select-all arrive here; undo and redo also have editing commands
        // but were taken by the branch above.
        webkit_web_view_execute_editing_command(view_, command);
    }
}

void dispatch_menu_choice(AppHandle& app, const MenuItem& item) {
    // The cast is unchecked: every app whose menu is rendered by this code has to be a GtkShell.
    auto& shell = static_cast<GtkShell&>(app);
    if (item.kind == MenuItem::Kind::Standard)
        shell.standard_chosen(item.id);
    else
        shell.menu_chosen(item.id);
}

// Starts GTK, builds the shell and runs it to its end. Failure to open a display or build the
// window is printed and returned as an outcome, before any hook has been called.
GuiOutcome run_gtk(const AppPaths& paths, const ShellConfig& config, const GuiHooks& hooks) {
    // Unlike gtk_init, the checking form returns when there is no display instead of ending the
    // process, which leaves room for the message.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "Ostrel Vivividi cannot open its window: no display is available "
                     "(set DISPLAY or WAYLAND_DISPLAY to a running display server).\n";
        return GuiOutcome{1, false};
    }
    remember_main_thread();
    auto shell = std::make_shared<GtkShell>(paths, config);
    if (auto built = shell->build_window(); !built) {
        std::cerr << "Ostrel Vivividi cannot open its window: " << built.error() << '\n';
        return GuiOutcome{1, false};
    }
    GuiOutcome outcome = shell->run_loop(hooks);
    return outcome;
}

}  // namespace shell::gtk
