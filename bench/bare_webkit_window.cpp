// A bare GTK 3 + WebKitGTK window of the application's size showing a static page of the
// welcome view's text: what the window benchmark holds the application's first paint against.
//   bare_webkit_window SCRIPT
// The page runs SCRIPT, the benchmark's page script that the application's page runs too, as a
// module after the page's text, so that both first paints are taken alike; its reports come
// through a script message handler named as the application's, and go to the error output as
// the application's IPC trace prints them ("ipc: page event bench {...}").
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* PAGE_TEXT = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Ostrel Vivividi</title></head>
<body>
<h1>Ostrel Vivividi</h1>
<section id="start"><h2>Recent projects</h2><p>No recent projects</p>
<p><button type="button">New Sample Project</button></p>
<p>Language: <button type="button">日本語</button><button type="button">English</button></p></section>
)";

// The page's {"event": name, "payload": value}, printed; every message is answered with null.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        JSCValue* parsed = jsc_value_new_from_json(jsc_value_get_context(message), text);
        g_free(text);
        JSCValue* event = parsed ? jsc_value_object_get_property(parsed, "event") : nullptr;
        JSCValue* payload = parsed ? jsc_value_object_get_property(parsed, "payload") : nullptr;
        if (event && payload && jsc_value_is_string(event)) {
            char* name = jsc_value_to_string(event);
            char* json = jsc_value_to_json(payload, 0);
            std::fprintf(stderr, "ipc: page event %s %s\n", name, json ? json : "null");
            g_free(json);
            g_free(name);
        }
        for (JSCValue* value : {payload, event, parsed})
            if (value) g_object_unref(value);
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), R"({"ok":true,"value":null})");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_webkit_window SCRIPT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bare_webkit_window: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string script{std::istreambuf_iterator<char>(in), {}};
    const std::string page =
        std::string(PAGE_TEXT) + "<script type=\"module\">\n" + script + "</script>\n</body></html>";

    // Data folders of its own, as the application's window has.
    char* data_dir = g_build_filename(g_get_user_data_dir(), "bare-webkit", nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), "bare-webkit", nullptr);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Ostrel Vivividi");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
    gtk_main();
    g_object_unref(context);
    return 0;
}
