// The window's application handle on GTK 3 + WebKitGTK. Its parts live a file each: the window
// and its loop (gtk_shell.cpp), its kept geometry (gtk_geometry.cpp), the pages' scheme
// (gtk_scheme.cpp), the page's message bridge (gtk_page_bridge.cpp), the navigation policy and
// the hand-off to the system's handlers (gtk_navigation.cpp), and the dialogs (gtk_dialogs.cpp).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk/gtk_menu.hpp"
#include "gtk/gtk_window.hpp"
#include "gtk/main_thread.hpp"
#include "shell/gui_backend.hpp"
#include "shell/window_geometry.hpp"

namespace shell::gtk {

// Whether OSTREL_IPC_TRACE asks for the page's traffic on stderr.
bool ipc_trace_enabled();

// Geometry writes run as tasks; only the newest one still waiting writes.
struct GeometryWriter {
    std::mutex mutex;
    std::uint64_t latest = 0;
    bool reported = false;  // one complaint per run is enough
};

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
    // The page's process ended on its own: when the page was last loaded again, and how many
    // times in a row it ended soon after.
    std::chrono::steady_clock::time_point page_restarted_{};
    int quick_restarts_ = 0;
    bool trace_ = ipc_trace_enabled();
    // The window's normal (not maximised, not full-screen) geometry, kept for the next run.
    WindowGeometry normal_;
    // A restored maximised or full-screen state is still on its way: sizes seen meanwhile
    // are not the normal ones.
    bool settling_ = false;
    guint settle_timer_ = 0;
    guint save_timer_ = 0;
    std::shared_ptr<GeometryWriter> geometry_writer_ = std::make_shared<GeometryWriter>();
    // The file dialogs on screen, dismissed with the window (main thread only).
    std::vector<GtkWidget*> file_dialogs_;
};

}  // namespace shell::gtk
