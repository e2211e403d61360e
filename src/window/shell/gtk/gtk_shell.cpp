/*
 * Runs the desktop window: a WebKit view on the application's URI scheme, inside a GTK window with
 * a menu bar and dialogs. run_gtk builds a GtkShell and enters its loop; page messages arrive as
 * JSON, go to the backend as invocations or events, and their answers return through post_to_main.
 * Backend events travel the other way as scripts, held back until the first load has finished. GTK
 * objects belong to the main thread, so work from other threads is posted there. When the loop
 * ends, geometry is saved first, then GTK is released, and then the tasks are joined.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "json/error.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "shell/gtk/gtk_menu.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/web_assets.hpp"
#include "shell/invocation.hpp"
#include "shell/window_geometry.hpp"

namespace shell::gtk {
namespace {

// Holds one pending reply of the page until its answer is ready.
struct PendingPageReply {
    // Takes its own references, because the answer may come long after WebKit's signal handler has
    // returned; the destructor gives them back.
    PendingPageReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingPageReply(const PendingPageReply&) = delete;
    PendingPageReply& operator=(const PendingPageReply&) = delete;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~PendingPageReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

// Off when the variable is unset, empty or exactly "0"; other text, even "00" or "no", turns
// tracing on.
bool ipc_trace_enabled() {
    const char* value = std::getenv("OSTREL_IPC_TRACE");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Geometry writes run as tasks; only the newest one still waiting writes.
struct GeometryWriter {
    std::mutex mutex;
    // Number of the newest save request, raised under the mutex. A job carrying a smaller number
    // gives way to a later one.
    std::uint64_t latest = 0;
    bool reported = false;  // one complaint per run is enough
};

// The static functions are GTK and WebKit callbacks that get the shell back from their user data
// pointer. That pointer holds no reference, so the shell must outlive the widgets, which
// release_gtk in the destructor sees to.
class GtkShell : public AppHandle {
public:
    GtkShell(AppPaths paths, ShellConfig config) : AppHandle(std::move(paths)), config_(std::move(config)) {}

    // Touches GTK only when the loop never ran: a task may hold the last reference and end
    // on a worker thread.
    ~GtkShell() override { release_gtk(); }

    Result<void> build_window();
    GuiOutcome run_loop(const GuiHooks& hooks);

    // --- AppHandle ---------------------------------------------------------------
    Result<void> set_menu(Menu menu) override {
        return call_on_main([this, menu = std::move(menu)]() -> Result<void> {
            return install_menu_bar(*this, GTK_BOX(box_), menu_bar_, menu, accel_group_);
        });
    }
    void run_on_main_thread(std::function<void()> fn) override { post_to_main(std::move(fn)); }
    bool on_main_thread() const override { return is_main_thread(); }
    void exit(int code) override {
        // The status is written on the main thread, the same one that returns it from run_loop, so
        // it needs no lock. With several calls the last status stands.
        post_to_main([this, code] {
            outcome_.status = code;
            quit_loop();
        });
    }
    void restart() override {
        post_to_main([this] {
            outcome_.restart = true;
            quit_loop();
        });
    }
    bool page_alive() const override { return page_alive_; }
    std::shared_ptr<Window> window(std::string_view label) override {
        if (label != config_.window_label) return nullptr;
        return main_window_;
    }
    void show_message_dialog(MessageDialog dialog) override;
    void show_confirm_dialog(MessageDialog dialog, DialogAnswer on_answer) override;
    std::optional<std::vector<std::filesystem::path>> pick_paths(FileDialog dialog) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> open_path(const std::filesystem::path& path) override;
    Result<void> clear_browsing_data() override;

    // Menu items of the rendered bar report here.
    void menu_chosen(const std::string& id) { handle_menu_event(id); }
    void standard_chosen(const std::string& role);

protected:
    Result<void> deliver_to_ui(std::string_view event, const json::Value& payload) override;

private:
    static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    bool shows_our_page() const;
    std::string current_uri() const;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_quit_signal(gpointer self);
    void request_quit();
    static gboolean on_geometry_event(GtkWidget*, GdkEvent*, gpointer self);
    void restore_geometry();
    WindowGeometry current_geometry();
    void geometry_changed();
    void save_geometry(bool now);
    void page_message(JSCValue* message, WebKitScriptMessageReply* reply);
    void release_gtk();
    // A request that was still queued when the loop ended finds no loop to end.
    static void quit_loop() {
        if (gtk_main_level() > 0) gtk_main_quit();
    }
    void run_script(const std::string& script);

    ShellConfig config_;
    GuiOutcome outcome_;
    // The widgets are borrowed: the toplevel owns the box and the view through the widget tree,
    // and release_gtk sets the pointers to null once it has destroyed the window.
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* menu_bar_ = nullptr;
    GtkAccelGroup* accel_group_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::shared_ptr<GtkMainWindow> main_window_;
    // Scripts for the page wait here until it has loaded (main thread only).
    bool page_loaded_ = false;
    std::vector<std::string> early_scripts_;
    // Our page has loaded and its web process runs; read by exit tasks on other threads.
    std::atomic<bool> page_alive_ = false;
    bool trace_ = ipc_trace_enabled();
    // The window's normal (not maximised, not full-screen) geometry, kept for the next run.
    WindowGeometry normal_;
    // A restored maximised or full-screen state is still on its way: sizes seen meanwhile
    // are not the normal ones.
    bool settling_ = false;
    // Zero means no timer is scheduled. Each callback resets its field before it returns, as GLib
    // complains when a finished source is removed again.
    guint settle_timer_ = 0;
    guint save_timer_ = 0;
    std::shared_ptr<GeometryWriter> geometry_writer_ = std::make_shared<GeometryWriter>();
    // The file dialogs on screen, dismissed with the window (main thread only).
    std::vector<GtkWidget*> file_dialogs_;
};

std::string text_of(const std::filesystem::path& path) { return path.string(); }

Result<void> GtkShell::build_window() {
    const auto data_dir = paths().data_dir / "webkit";
    const auto cache_dir = paths().data_dir / "webkit-cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", text_of(data_dir).c_str(), "base-cache-directory", text_of(cache_dir).c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The scheme is registered on the context before any page loads, so the start URL already
    // finds its handler. The shell is passed as a plain pointer, hence no destroy function.
    webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can slip in between. The detail
    // after "::" has to match the name registered below.
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_page_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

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
    g_object_unref(accel_group_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    // Restored before the two geometry handlers are connected, so normal_ holds the starting
    // values by the time the first event is examined.
    restore_geometry();
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_geometry_event), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_geometry_event), this);

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The new view carries a floating reference, which the box takes over; no unref of view_ is
    // needed later.
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    // Given a bare window pointer. It may outlive the window in a caller's hands, but its geometry
    // methods go through call_on_main, which refuses once release_gtk has closed the loop.
    main_window_ = std::make_shared<GtkMainWindow>(config_.window_label, GTK_WINDOW(window_));
    return {};
}

// Shows the window, runs the loop and takes everything down in a fixed order. hooks is captured by
// reference in the idle function, so it has to stay valid until the loop has ended.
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
    // The function lives on the heap because the idle source runs it after this statement; GLib
    // calls the last argument to free it when the source goes.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    guint signal_sources[3];
    int i = 0;
    // GLib delivers these from the loop rather than inside the signal handler, so on_quit_signal
    // may use GTK and take locks. The handler keeps its source alive, so the ids are still valid
    // for the removal after gtk_main.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) signal_sources[i++] = g_unix_signal_add(signal, on_quit_signal, this);
    gtk_main();
    for (guint source : signal_sources) g_source_remove(source);
    if (hooks.ended) hooks.ended();
    // Written at once on this thread, while the window still exists to be measured. Its higher
    // number makes any older save still waiting drop out.
    save_geometry(true);
    release_gtk();
    // Joined last: release_gtk has by then run the posted functions and answered the open file
    // dialogs, so tasks waiting on those can finish.
    join_tasks(std::chrono::seconds(3));
    return outcome_;
}

// On the main thread once the loop has ended: what was posted still runs, later posts are
// refused, and the window goes while this thread can still touch it.
void GtkShell::release_gtk() {
    // First, because a function still in the queue may open a file dialog, which the next step
    // then destroys with the others. The dialogs are walked on a copy, since each one's destroy
    // handler erases it from the list. A second call, from the destructor, finds the queue empty
    // and the pointers null.
    close_main_loop();
    // Each answers its task with nothing chosen as it goes.
    for (GtkWidget* dialog : std::vector<GtkWidget*>(file_dialogs_)) gtk_widget_destroy(dialog);
    if (save_timer_) g_source_remove(save_timer_);
    if (settle_timer_) g_source_remove(settle_timer_);
    save_timer_ = settle_timer_ = 0;
    if (window_) gtk_widget_destroy(window_);
    window_ = box_ = menu_bar_ = nullptr;
    view_ = nullptr;
    if (context_) g_object_unref(context_);
    context_ = nullptr;
}

// The saved geometry goes on the window before it is shown, so it opens where it was.
void GtkShell::restore_geometry() {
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
        // Work areas are in logical pixels, the same unit that gtk_window_move and the saved
        // geometry use, so nothing is scaled here.
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        screens.push_back({area.x, area.y, static_cast<std::uint32_t>(std::max(0, area.width)),
                           static_cast<std::uint32_t>(std::max(0, area.height))});
    }
    // Worked out from the saved rectangle, the minimum size and the screens present now. The
    // result may come without a position, and then no move is requested below.
    const Placement placed = place_window(found->second, config_.min_width, config_.min_height, screens);
    const WindowGeometry& g = placed.geometry;
    gtk_window_set_default_size(window, static_cast<gint>(g.width), static_cast<gint>(g.height));
    if (placed.position) gtk_window_move(window, g.x, g.y);
    gtk_window_set_decorated(window, g.decorated);
    if (g.maximized) gtk_window_maximize(window);
    if (g.fullscreen) gtk_window_fullscreen(window);
    // Kept as the normal size even when the window opens maximised; the state flags copied along
    // are replaced by live ones in current_geometry.
    normal_ = g;
    if (!placed.position) gtk_window_get_position(window, &normal_.x, &normal_.y);
    // The window can pass through ordinary sizes on its way to the restored state. Tracking stays
    // paused until a maximised or full-screen state shows up or three seconds have gone by.
    if (g.maximized || g.fullscreen) {
        settling_ = true;
        // A window system that never grants the state must not stop the tracking.
        settle_timer_ = g_timeout_add_seconds(
            3,
            [](gpointer self) -> gboolean {
                auto* shell = static_cast<GtkShell*>(self);
                shell->settle_timer_ = 0;
                shell->settling_ = false;
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

// Pairs the last normal rectangle with the live state. A window of 1000 by 700 that is then
// maximised still reports 1000 by 700, with maximized set, so the next run knows the size to go
// back to.
WindowGeometry GtkShell::current_geometry() {
    GtkWindow* window = GTK_WINDOW(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // A window without a GdkWindow has no state bits and would look normal; the test of gdk
    // further down keeps it from overwriting normal_.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    const bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // The awaited state has arrived, so from now on a return to normal is a real one.
    if (settling_ && (maximized || fullscreen)) settling_ = false;
    // Minimised and withdrawn windows are left out as well, so their sizes do not replace the
    // remembered ones.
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
    return FALSE;
}

// Moving or resizing sends a stream of events: the file is written once things calm down.
void GtkShell::geometry_changed() {
    // Each event restarts the wait: events at 0, 100 and 200 ms lead to one save at about 600 ms.
    if (save_timer_) g_source_remove(save_timer_);
    save_timer_ = g_timeout_add(
        400,
        [](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkShell*>(self);
            shell->save_timer_ = 0;
            shell->save_geometry(false);
            return G_SOURCE_REMOVE;
        },
        this);
}

// Measures on the main thread, then writes either right here (now) or in a task. Only copies and
// the shared writer go into the job, so it touches neither the shell nor GTK.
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
        // If saves 1 and 2 are both waiting, job 1 finds latest at 2 and returns without writing,
        // whichever of them starts first.
        mine = ++writer->latest;
    }
    auto job = [writer, mine, geometry, dir = paths().data_dir, label = config_.window_label] {
        // Held through the write, so two jobs cannot write the file at once and the check of the
        // number stays true until the write is done.
        std::lock_guard lock(writer->mutex);
        if (mine != writer->latest) return;
        auto saved = save_window_geometry(dir, label, geometry);
        if (!saved && !writer->reported) {
            writer->reported = true;
            std::cerr << "The window's size and position cannot be kept: " << saved.error() << '\n';
        }
    };
    if (now)
        job();
    else
        spawn(std::move(job));
}

// Answers a request on the application's scheme from the embedded files. A missing file and a
// damaged one both end as a not-found error, the latter with find_asset's own text.
void GtkShell::serve_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto found = find_asset(path ? path : "/");
    if (!found || !*found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                                    found ? found->error().c_str() : "no such file in the application");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    ServedAsset& asset = **found;
    const gsize length = asset.bytes.size();
    // Copies the bytes, so the stream stays readable after found has gone out of scope.
    GBytes* bytes = g_bytes_new(asset.bytes.data(), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    // Setting the headers hands them over to the response, hence no unref; the content security
    // policy goes out with each file served.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", shell->config_.content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

gboolean GtkShell::on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer self) {
    static_cast<GtkShell*>(self)->page_message(message, reply);
    // TRUE tells WebKit that the reply will be given, possibly later, through the reference
    // page_message takes.
    return TRUE;
}

// The page sends JSON text: {"cmd": name, "args": {...}} for a call, or
// {"event": name, "payload": value} for an event. The reply is JSON text too:
// {"ok": true|false, "value": ...}.
void GtkShell::page_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingPageReply>(reply, jsc_value_get_context(message));
    // Answered once: the reference goes to the main thread with the answer, so WebKit's
    // reply is never released on a worker.
    auto answer = [pending](bool ok, json::Value value) mutable {
        // pending is moved out below, so a copy of this function may be called only once; after
        // that it holds no reply to answer. Nothing here uses the shell, so the call may come from
        // a worker.
        std::string text = json::to_compact(json::Value{{"ok", ok}, {"value", std::move(value)}});
        post_to_main([pending = std::move(pending), text = std::move(text)] {
            JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, result);
            g_object_unref(result);
        });
    };
    // The bridge serves our own page only: whatever else the view shows gets nothing.
    if (!shows_our_page()) {
        if (trace_) std::fprintf(stderr, "ipc: refused a message from %s\n", current_uri().c_str());
        answer(false, json::Value("the page is not the application's"));
        return;
    }
    // Checked first because jsc_value_to_string would turn any other value into text as well.
    if (!jsc_value_is_string(message)) {
        answer(false, json::Value("the message is not a JSON object"));
        return;
    }
    char* raw = jsc_value_to_string(message);
    // The house parser: its depth limit keeps a hostile message from exhausting the stack.
    auto parsed = json::parse(raw);
    g_free(raw);
    if (!parsed) {
        answer(false, json::Value("the message is not JSON: " + json::cut_for_message(parsed.error())));
        return;
    }
    json::Value request = std::move(*parsed);
    if (!request.is_object()) {
        answer(false, json::Value("the message is not a JSON object"));
        return;
    }
    // An event wins when a message carries both keys. A missing payload is passed on as null, and
    // the page's reply waits until notify_listeners has returned.
    if (auto event = request.find("event"); event != request.end() && event->is_string()) {
        static const json::Value no_payload(nullptr);
        auto payload = request.find("payload");
        const json::Value& sent = payload == request.end() ? no_payload : *payload;
        if (trace_)
            std::fprintf(stderr, "ipc: page event %s %s\n", event->get_ref<const std::string&>().c_str(),
                         json::to_compact(sent).c_str());
        notify_listeners(event->get<std::string>(), sent);
        answer(true, json::Value(nullptr));
        return;
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        answer(false, json::Value("the message names no command"));
        return;
    }
    std::string command = cmd->get<std::string>();
    // Moved out, not copied: the arguments may be large.
    json::Value args = json::Value::object();
    // Without args the command gets an empty object, so {"cmd":"x"} and {"cmd":"x","args":{}} look
    // the same to it.
    if (auto given = request.find("args"); given != request.end()) args = std::move(*given);
    const bool trace = trace_;
    // The responder may be kept and used after this method has returned; it holds copies of the
    // trace flag and the command name, so it does not need the shell.
    Responder responder(command, [answer, command, trace](bool ok, json::Value value) mutable {
        if (trace) std::fprintf(stderr, "ipc: %s %s\n", command.c_str(), ok ? "ok" : "error");
        answer(ok, std::move(value));
    });
    handle_invocation(Invocation{command, Payload(std::move(args)), std::move(responder)});
}

std::string GtkShell::current_uri() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

bool GtkShell::shows_our_page() const { return current_uri().starts_with(config_.scheme + "://"); }

// The view stays on the application's own scheme; a link elsewhere opens in the system browser.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    // Response decisions are of another class, on which the cast below would fail; FALSE leaves
    // them to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* shell = static_cast<GtkShell*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // Only navigation in the view itself is let through. A request for a new window is refused
    // even for the application's own scheme.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(shell->config_.scheme + "://"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (shell->trace_) std::fprintf(stderr, "ipc: kept the view on the application's page (%s)\n", uri ? uri : "");
    if (target.starts_with("https://") || target.starts_with("http://"))
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Earlier load stages are ignored, since the page's event function may not exist before its
    // scripts have run.
    if (event != WEBKIT_LOAD_FINISHED) return;
    shell->page_loaded_ = true;
    shell->page_alive_ = shell->shows_our_page();
    auto scripts = std::move(shell->early_scripts_);
    shell->early_scripts_.clear();
    for (const auto& script : scripts) shell->run_script(script);
}

void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<GtkShell*>(self)->page_alive_ = false;
}

// Closing the window ends the application unless the backend holds the close back.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WindowEvent event{WindowEvent::Kind::CloseRequested, shell->config_.window_label};
    shell->dispatch_window_event(event);
    if (!event.close_prevented) shell->exit(0);
    // TRUE keeps GTK from destroying the window itself: it has to last until run_loop has saved
    // its geometry and released it.
    return TRUE;
}

// Quit in the menu, logout (SIGTERM), Ctrl+C (SIGINT), a closed terminal (SIGHUP): one exit
// request the backend may hold back until it has shut down.
void GtkShell::request_quit() {
    // Unlike on_delete, this asks through a run event, so the backend can tell quitting from
    // closing the window.
    RunEvent event{RunEvent::Kind::ExitRequested, {}};
    dispatch_run_event(event);
    if (!event.exit_prevented) exit(0);
}

gboolean GtkShell::on_quit_signal(gpointer self) {
    static_cast<GtkShell*>(self)->request_quit();
    // The source stays, so if the backend held back the first request, a second Ctrl+C asks again.
    return G_SOURCE_CONTINUE;
}

void GtkShell::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<void> GtkShell::deliver_to_ui(std::string_view event, const json::Value& payload) {
    // The payload travels as JSON text inside a JS string literal, which JSON
    // text is; the page parses it.
    const std::string text = json::to_compact(payload);
    if (trace_)
        std::fprintf(stderr, "ipc: event %.*s %s\n", static_cast<int>(event.size()), event.data(), text.c_str());
    // Event "tick" with payload {"n":1} becomes window.__ostrelEvent &&
    // window.__ostrelEvent("tick", "{\"n\":1}"); and the test in front makes it do nothing on a
    // page that has not defined the function.
    std::string script = "window.__ostrelEvent && window.__ostrelEvent(";
    json::append_string(script, event);
    script += ", ";
    json::append_string(script, text);
    script += ");";
    // The result returned below only says that the event was handed over. Before the first load
    // finishes, scripts collect in early_scripts_; afterwards they run, or are dropped when the
    // view is not on our page.
    post_to_main([this, script] {
        if (!shows_our_page() && page_loaded_) return;  // events are for our page only
        if (page_loaded_)
            run_script(script);
        else
            early_scripts_.push_back(script);
    });
    return {};
}

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case MessageKind::Error: return GTK_MESSAGE_ERROR;
        case MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

void GtkShell::show_message_dialog(MessageDialog dialog) {
    // Does not wait for the user: the dialog destroys itself on any response. Texts go through
    // "%s", so a percent sign in them is shown as it is.
    post_to_main([this, dialog = std::move(dialog)] {
        GtkWidget* widget =
            gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(dialog.kind),
                                   GTK_BUTTONS_OK, "%s", dialog.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
        g_signal_connect(widget, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(widget);
    });
}

// A question waiting for its answer.
struct PendingQuestion {
    GtkShell* shell;
    DialogAnswer on_answer;
};

void GtkShell::show_confirm_dialog(MessageDialog dialog, DialogAnswer on_answer) {
    post_to_main([this, dialog = std::move(dialog), on_answer = std::move(on_answer)]() mutable {
        const DialogButtons buttons = dialog.buttons.value_or(DialogButtons{"OK", "Cancel"});
        GtkWidget* widget =
            gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(dialog.kind),
                                   GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
        gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
        // Labels are shown as given: no mnemonic underscores.
        GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(widget), buttons.cancel.c_str(), GTK_RESPONSE_CANCEL);
        GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(widget), buttons.ok.c_str(), GTK_RESPONSE_OK);
        gtk_button_set_use_underline(GTK_BUTTON(cancel), FALSE);
        gtk_button_set_use_underline(GTK_BUTTON(ok), FALSE);
        // Cancel is the default, so pressing Enter by habit does not confirm.
        gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        g_signal_connect_data(
            widget, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                auto* question = static_cast<PendingQuestion*>(data);
                // Answered once; the worker does the rest so the loop never waits.
                if (auto answer = std::exchange(question->on_answer, nullptr)) {
                    // Anything but the OK button counts as no, including Escape and closing the
                    // dialog.
                    const bool confirmed = response == GTK_RESPONSE_OK;
                    question->shell->spawn([answer = std::move(answer), confirmed] { answer(confirmed); });
                }
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            new PendingQuestion{this, std::move(on_answer)},
            [](gpointer data, GClosure*) { delete static_cast<PendingQuestion*>(data); }, GConnectFlags{});
        gtk_widget_show(widget);
    });
}

// A file dialog's answer, given once: by its response, or as none when the dialog goes without
// one (the window closed while it was open), so that the task waiting for it ends with the loop.
struct PendingPick {
    std::promise<std::optional<std::vector<std::filesystem::path>>> promise;
    bool answered = false;

    void answer(std::optional<std::vector<std::filesystem::path>> chosen) {
        // A promise throws on a second set_value, so later answers are ignored; the response
        // handler and the destroy handler can then both try.
        if (std::exchange(answered, true)) return;
        promise.set_value(std::move(chosen));
    }
    ~PendingPick() { answer(std::nullopt); }  // a dialog that was never shown
};

// What a file dialog on screen answers to, and the shell's list that holds it.
struct FileDialogSession {
    std::vector<GtkWidget*>* listed;
    bool trace;
    std::shared_ptr<PendingPick> pending;
};

// The calling worker blocks on a future while the main thread shows the dialog and its handlers
// give the answer. None stands for a cancelled dialog as well as for a call made on the main
// thread.
std::optional<std::vector<std::filesystem::path>> GtkShell::pick_paths(FileDialog dialog) {
    if (is_main_thread()) return std::nullopt;  // would block the loop that shows the dialog
    auto pending = std::make_shared<PendingPick>();
    auto future = pending->promise.get_future();
    post_to_main([this, dialog = std::move(dialog), pending] {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "_Open";
        if (dialog.kind == FileDialogKind::OpenFolder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        if (dialog.kind == FileDialogKind::SaveFile) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
        }
        GtkWidget* widget =
            gtk_file_chooser_dialog_new(dialog.title.empty() ? nullptr : dialog.title.c_str(), GTK_WINDOW(window_),
                                        action, "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
        for (const auto& filter : dialog.filters) {
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, filter.name.c_str());
            // An extension is given without its dot: "txt" becomes the pattern "*.txt".
            for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
            gtk_file_chooser_add_filter(chooser, f);
        }
        if (dialog.directory) gtk_file_chooser_set_current_folder(chooser, dialog.directory->c_str());
        if (dialog.file_name) gtk_file_chooser_set_current_name(chooser, dialog.file_name->c_str());
        // Without this GTK would accept the name of an existing file without asking.
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        file_dialogs_.push_back(widget);
        // Shared by both handlers, but owned by the destroy one alone, whose closure deletes it.
        auto* session = new FileDialogSession{&file_dialogs_, trace_, pending};
        g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             std::optional<std::vector<std::filesystem::path>> chosen;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 chosen.emplace();
                                 // The list and each name in it belong to the caller: the names
                                 // are copied into chosen and freed one by one, then the list
                                 // cells.
                                 GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 for (GSList* f = files; f; f = f->next) {
                                     chosen->emplace_back(static_cast<char*>(f->data));
                                     g_free(f->data);
                                 }
                                 g_slist_free(files);
                             }
                             // Answered before the destroy, because the destroy handler answers
                             // with none if it finds the pick still open.
                             static_cast<FileDialogSession*>(data)->pending->answer(std::move(chosen));
                             gtk_widget_destroy(GTK_WIDGET(d));
                         }),
                         session);
        // Last to run on the dialog, whoever destroys it; the session goes with this handler.
        g_signal_connect_data(
            widget, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer data) {
                auto* gone = static_cast<FileDialogSession*>(data);
                std::erase(*gone->listed, d);
                if (gone->pending->answered) return;
                if (gone->trace) std::fprintf(stderr, "ipc: a file dialog went unanswered\n");
                gone->pending->answer(std::nullopt);
            }),
            session, [](gpointer data, GClosure*) { delete static_cast<FileDialogSession*>(data); }, GConnectFlags{});
        gtk_widget_show(widget);
    });
    return future.get();
}

Result<void> launch_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "cannot open " + uri;
    if (error) g_error_free(error);
    return err(text);
}

Result<void> GtkShell::open_url(const std::string& url) { return launch_uri(url); }

Result<void> GtkShell::open_path(const std::filesystem::path& path) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error ? error->message : "cannot open " + path.string();
        if (error) g_error_free(error);
        return err(text);
    }
    auto opened = launch_uri(uri);
    g_free(uri);
    return opened;
}

Result<void> GtkShell::clear_browsing_data() {
    return call_on_main([this]() -> Result<void> {
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
        // A time span of 0 covers all stored data regardless of age. The clearing goes on in the
        // background with no callback, so success only means that it was started.
        webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
        return {};
    });
}

// Carries out a standard menu role. One that is neither listed here nor known to
// editing_command_for does nothing.
void GtkShell::standard_chosen(const std::string& role) {
    if (role == "quit") {
        request_quit();
    } else if (role == "close-window") {
        // Sends a delete-event, so the backend can hold this back just as with the window's close
        // button.
        gtk_window_close(GTK_WINDOW(window_));
    } else if (role == "minimize" || role == "hide") {
        gtk_window_iconify(GTK_WINDOW(window_));
    } else if (role == "fullscreen") {
        GdkWindow* gdk = gtk_widget_get_window(window_);
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(GTK_WINDOW(window_));
        else
            gtk_window_fullscreen(GTK_WINDOW(window_));
    } else if (role == "about") {
        gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", config_.title.c_str(), nullptr);
    } else if (const char* command = editing_command_for(role)) {
        webkit_web_view_execute_editing_command(view_, command);
    }
}

}  // namespace

void dispatch_menu_choice(AppHandle& app, const MenuItem& item) {
    // The cast relies on app being a GtkShell, which holds for the bars that set_menu installs,
    // since it passes the shell itself.
    auto& shell = static_cast<GtkShell&>(app);
    if (item.kind == MenuItem::Kind::Standard)
        shell.standard_chosen(item.id);
    else
        shell.menu_chosen(item.id);
}

GuiOutcome run_gtk(const AppPaths& paths, const ShellConfig& config, const GuiHooks& hooks) {
    // Unlike gtk_init, the check returns on a missing display instead of ending the process, so
    // the caller gets an outcome with status 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "Ostrel Vivividi cannot open its window: no display is available "
                     "(set DISPLAY or WAYLAND_DISPLAY to a running display server).\n";
        return GuiOutcome{1, false};
    }
    // Has to come before the shell is used: call_on_main and post_to_main compare against this
    // thread to decide whether to run directly.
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
