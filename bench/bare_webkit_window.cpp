// A bare GTK 3 + WebKitGTK window of the application's size showing a static page of the
// welcome view's text: what the window benchmark holds the application's first paint against.
// The page marks its first paint (the second animation frame, as the benchmark's page script
// takes a paint) in its title; the program prints that time, in ms since the epoch, on its
// error output as "painted <ms>" and ends.
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* PAGE = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Ostrel Vivividi</title></head>
<body>
<h1>Ostrel Vivividi</h1>
<section><h2>Recent projects</h2><p>No recent projects</p>
<p><button type="button">New Sample Project</button></p>
<p>Language: <button type="button">日本語</button><button type="button">English</button></p></section>
<script>requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "painted " + Date.now(); }));</script>
</body></html>)";

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    if (title == nullptr || std::strncmp(title, "painted ", 8) != 0) return;
    std::fprintf(stderr, "%s\n", title);
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Ostrel Vivividi");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
    gtk_main();
    return 0;
}
