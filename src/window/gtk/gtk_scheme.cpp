// The application's pages, served from the module under its own scheme.
#include "gtk/gtk_app_handle.hpp"

#include "gtk/web_assets.hpp"

namespace shell::gtk {

// Answers one request from the asset lookup, ending it either with an error or with a response
// that carries the content type and the configured policy.
void GtkShell::serve_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto found = find_asset(path ? path : "/");
    // Two ways to fail: no entry at all, or an entry that holds an error, whose text is then
    // passed on.
    if (!found || !*found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                                    found ? found->error().c_str() : "no such file in the application");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    ServedAsset& asset = **found;
    const gsize length = asset.bytes.size();
    // g_bytes_new copies the data, so the stream can be read after this function returns.
    GBytes* bytes = g_bytes_new(asset.bytes.data(), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes, as the response later does to the stream.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", shell->config_.content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace shell::gtk
