// The bridge between the page and the backend: calls and events from the page, replies and
// events to it.
#include "gtk/gtk_app_handle.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/error.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "shell/invocation.hpp"

namespace shell::gtk {
namespace {

// Holds one pending reply of the page until its answer is ready.
struct PendingPageReply {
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

}  // namespace

bool ipc_trace_enabled() {
    const char* value = std::getenv("OSTREL_IPC_TRACE");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

gboolean GtkShell::on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer self) {
    static_cast<GtkShell*>(self)->page_message(message, reply);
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
    if (auto given = request.find("args"); given != request.end()) args = std::move(*given);
    const bool trace = trace_;
    Responder responder(command, [answer, command, trace](bool ok, json::Value value) mutable {
        if (trace) std::fprintf(stderr, "ipc: %s %s\n", command.c_str(), ok ? "ok" : "error");
        answer(ok, std::move(value));
    });
    handle_invocation(Invocation{command, Payload(std::move(args)), std::move(responder)});
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (event != WEBKIT_LOAD_FINISHED) return;
    shell->page_loaded_ = true;
    shell->page_alive_ = shell->shows_our_page();
    auto scripts = std::move(shell->early_scripts_);
    shell->early_scripts_.clear();
    for (const auto& script : scripts) shell->run_script(script);
}

// A page whose process crashed (a renderer's fault, its memory) is loaded again: the words it had
// saved are on disk and the project it showed opens again in it; a window left frozen would take
// keys that go nowhere. One that keeps ending as soon as it is back is left, so as not to loop.
void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->page_alive_ = false;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    constexpr auto SOON = std::chrono::seconds(30);
    constexpr int MOST_QUICK_RESTARTS = 3;
    const auto now = std::chrono::steady_clock::now();
    shell->quick_restarts_ = now - shell->page_restarted_ < SOON ? shell->quick_restarts_ + 1 : 0;
    const bool again = shell->quick_restarts_ < MOST_QUICK_RESTARTS;
    RunEvent event{RunEvent::Kind::PageRestarting, {}};
    event.reason =
        std::string(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed") +
        (again ? "; the page starts again" : ", each time soon after it started again; it is left");
    shell->dispatch_run_event(event);
    if (!again) return;
    shell->page_loaded_ = false;
    shell->page_restarted_ = now;
    webkit_web_view_load_uri(shell->view_, (shell->config_.start_url + "#restarted").c_str());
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
    std::string script = "window.__ostrelEvent && window.__ostrelEvent(";
    json::append_string(script, event);
    script += ", ";
    json::append_string(script, text);
    script += ");";
    post_to_main([this, script] {
        if (!shows_our_page() && page_loaded_) return;  // events are for our page only
        if (page_loaded_)
            run_script(script);
        else
            early_scripts_.push_back(script);
    });
    return {};
}

}  // namespace shell::gtk
