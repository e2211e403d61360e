// ov-ipc: starts the backend on the headless shell and drives it with one JSON
// object per line on stdin:
//   {"invoke": NAME, "args": {...}}      call a command ("bytes": [..] sends a raw payload)
//   {"emit": EVENT, "payload": ...}      an event from the UI
//   {"wait_ms": N}                       pause
//   {"await": true}                      wait until every started command has answered
//   {"wait_for_event": NAME, "count": N} wait until N events (default 1) of that name were emitted
//   {"menu": ID}                         click a native menu item
//   {"menu_model": true}                 print the installed menu bar ({"menu_model": [...]})
//   {"confirm": true|false}              answer the next question dialog (unanswered: Cancel)
//   {"file_dialog": [PATH, ...] | null}  answer the next file dialog (null or unanswered: cancelled)
//   {"settle": true}                     wait until the UI queue and the spawned tasks are done
//   {"work_area": {"x","y","width","height"}} or {"work_area": null}   the main window's monitor
//   {"window": "main"}                   print the window's size and position
//   {"close_window": LABEL}              the user closes that window
//   {"quit": true}                       the system asks the application to quit
//   {"page_alive": true|false}           whether a page stands for the UI (answers "trigger-auto-save")
//   {"open_urls": [URL, ...]}            the system hands the application files to open
// Its own arguments are the backend's command line (`ov-ipc PATH` starts like
// `ostrel-vivividi PATH`), but for `ov-ipc --rows`: that prints the command rows and the
// event names the page's generated table holds (app/ipc_rows.hpp) and ends. A restart the backend asks for prints
// {"restart": true} and ends. It prints one JSON line per reply ({"reply": NAME, "ok": VALUE} or
// {"reply": NAME, "err": TEXT}), per event emitted to the UI ({"event": NAME,
// "payload": ...}), per message dialog ({"dialog": {...}}) and on exit
// ({"exit": CODE}); when stdin ends it waits until every command has answered, shuts the
// backend down as an exit does (without printing an exit) and ends.
// Standard output carries only these lines: the log's terminal lines go to
// standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "app/ipc_rows.hpp"
#include "app/setup.hpp"
#include "app_config/app_config.hpp"
#include "cli/cli.hpp"
#include "commands/lifecycle.hpp"
#include "json/error.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "shell/app_paths.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

using shell::headless::HeadlessShell;

std::mutex output_mutex;
FILE* protocol_out = stdout;

void print_line(const json::Value& line) {
    std::lock_guard lock(output_mutex);
    std::string text = json::to_compact(line);
    std::fwrite(text.data(), 1, text.size(), protocol_out);
    std::fputc('\n', protocol_out);
    std::fflush(protocol_out);
}

// Keeps the real standard output for the protocol and points file descriptor 1,
// where the log's terminal writer goes, at standard error.
void separate_protocol_from_log() {
    int fd = ::dup(STDOUT_FILENO);
    if (fd < 0) return;
    FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        ::close(fd);
        return;
    }
    std::fflush(stdout);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(out);
        return;
    }
    protocol_out = out;
}

void print_error(const std::string& text) { print_line(json::Value{{"error", text}}); }

constexpr auto REPLY_LIMIT = std::chrono::seconds(60);

// Takes the line by value: arguments and payloads move on to the backend, never copied.
void run_directive(HeadlessShell& app, json::Value line) {
    if (!line.is_object()) return print_error("each line must be a JSON object");
    if (auto it = line.find("invoke"); it != line.end()) {
        if (!it->is_string()) return print_error("\"invoke\" must name a command");
        shell::Payload payload = json::Value::object();
        if (auto bytes = line.find("bytes"); bytes != line.end()) {
            std::vector<std::uint8_t> raw;
            if (bytes->is_array())
                for (const auto& b : *bytes)
                    if (b.is_number_unsigned() && b.get<std::uint64_t>() < 256) raw.push_back(b.get<std::uint8_t>());
            payload = std::move(raw);
        } else if (auto args = line.find("args"); args != line.end()) {
            payload = std::move(*args);
        }
        app.invoke(it->get<std::string>(), std::move(payload), [](shell::headless::Reply reply) {
            json::Value out = json::Value::object();
            out["reply"] = reply.command;
            out[reply.ok ? "ok" : "err"] = std::move(reply.value);
            print_line(out);
        });
        return;
    }
    if (auto it = line.find("emit"); it != line.end()) {
        if (!it->is_string()) return print_error("\"emit\" must name an event");
        json::Value payload = nullptr;
        if (auto given = line.find("payload"); given != line.end()) payload = std::move(*given);
        app.emit_from_ui(it->get<std::string>(), std::move(payload));
        return;
    }
    if (auto it = line.find("wait_ms"); it != line.end()) {
        if (!it->is_number_unsigned()) return print_error("\"wait_ms\" must be a non-negative integer");
        std::this_thread::sleep_for(std::chrono::milliseconds(it->get<std::uint64_t>()));
        return;
    }
    if (auto it = line.find("wait_for_event"); it != line.end()) {
        if (!it->is_string()) return print_error("\"wait_for_event\" must name an event");
        const auto wanted = line.value("count", std::size_t{1});
        const auto name = it->get<std::string>();
        const auto deadline = std::chrono::steady_clock::now() + REPLY_LIMIT;
        auto seen = [&] {
            std::size_t n = 0;
            for (const auto& e : app.events()) n += e.event == name ? 1 : 0;
            return n >= wanted;
        };
        while (!seen()) {
            if (std::chrono::steady_clock::now() >= deadline) return print_error("no event " + name + " in time");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return;
    }
    if (line.contains("await")) {
        if (!app.wait_for_replies(REPLY_LIMIT)) print_error("commands still without an answer");
        return;
    }
    if (auto it = line.find("menu"); it != line.end()) {
        if (!it->is_string()) return print_error("\"menu\" must name a menu item");
        app.click_menu(it->get<std::string>());
        return;
    }
    if (line.contains("menu_model")) {
        // Read on the UI thread, after the clicks and calls queued before it.
        app.post([&app] {
            auto menu = app.menu();
            print_line(json::Value{{"menu_model", menu ? shell::menu_to_json(*menu) : json::Value(nullptr)}});
        });
        app.drain_ui_queue();
        return;
    }
    if (auto it = line.find("confirm"); it != line.end()) {
        if (!it->is_boolean()) return print_error("\"confirm\" must be true or false");
        app.queue_confirm_answer(it->get<bool>());
        return;
    }
    if (auto it = line.find("file_dialog"); it != line.end()) {
        if (it->is_null()) {
            app.queue_file_dialog_answer(std::nullopt);
            return;
        }
        if (!it->is_array()) return print_error("\"file_dialog\" must be a list of paths or null");
        std::vector<std::filesystem::path> chosen;
        for (const auto& p : *it) {
            if (!p.is_string()) return print_error("\"file_dialog\" must be a list of paths or null");
            chosen.emplace_back(p.get<std::string>());
        }
        app.queue_file_dialog_answer(std::move(chosen));
        return;
    }
    if (line.contains("settle")) {
        app.drain_ui_queue();
        if (!app.wait_for_tasks(REPLY_LIMIT)) print_error("tasks still running");
        app.drain_ui_queue();
        return;
    }
    if (auto it = line.find("work_area"); it != line.end()) {
        auto window = app.main_window();
        if (it->is_null()) {
            window->set_monitor(std::nullopt);
            return;
        }
        try {
            shell::WorkArea area{{it->at("x").get<std::int32_t>(), it->at("y").get<std::int32_t>()},
                                 {it->at("width").get<std::uint32_t>(), it->at("height").get<std::uint32_t>()}};
            window->set_work_area(area);
        } catch (const std::exception&) {
            print_error("\"work_area\" needs integers x, y, width and height");
        }
        return;
    }
    if (auto it = line.find("close_window"); it != line.end()) {
        if (!it->is_string()) return print_error("\"close_window\" must name a window");
        app.request_close(it->get<std::string>());
        app.drain_ui_queue();
        return;
    }
    if (auto it = line.find("page_alive"); it != line.end()) {
        if (!it->is_boolean()) return print_error("\"page_alive\" must be true or false");
        app.set_page_alive(it->get<bool>());
        return;
    }
    if (line.contains("quit")) {
        app.request_quit();
        app.drain_ui_queue();
        return;
    }
    if (auto it = line.find("open_urls"); it != line.end()) {
        std::vector<std::string> urls;
        if (it->is_array())
            for (const auto& url : *it)
                if (url.is_string()) urls.push_back(url.get<std::string>());
        if (!it->is_array() || urls.size() != it->size()) return print_error("\"open_urls\" must be a list of URLs");
        app.open_urls(std::move(urls));
        app.drain_ui_queue();
        return;
    }
    if (auto it = line.find("window"); it != line.end()) {
        // Ask on the UI thread, after what is queued there (menu clicks).
        auto label = it->is_string() ? it->get<std::string>() : std::string(shell::MAIN_WINDOW_LABEL);
        app.post([&app, label] {
            auto window = app.window(label);
            if (!window) return print_error("no window " + label);
            auto size = window->outer_size();
            auto position = window->outer_position();
            json::Value out = json::Value::object();
            out["window"] = label;
            out["size"] = size ? json::Value::array({size->width, size->height}) : json::Value(nullptr);
            out["position"] = position ? json::Value::array({position->x, position->y}) : json::Value(nullptr);
            print_line(out);
        });
        app.drain_ui_queue();
        return;
    }
    print_error("unknown directive: " + json::cut_for_message(json::to_compact(line)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--rows") {
        std::fputs(app::ipc_rows_document().c_str(), stdout);
        return 0;
    }
    // Its own arguments are the command line the backend reads: `ov-ipc PATH` starts like
    // `ostrel-vivividi PATH`.
    cli::set_process_args(argc, argv);
    if (auto boot = app_config::millis_since_epoch(std::chrono::system_clock::now()))
        app_config::BOOT_TIME_MS.set(*boot);
    separate_protocol_from_log();
    auto paths = shell::resolve_app_paths();
    if (!paths) {
        std::fprintf(stderr, "ov-ipc: %s\n", paths.error().c_str());
        return 1;
    }
    auto app = HeadlessShell::create(*paths);
    app->set_event_sink([](const shell::headless::EmittedEvent& e) {
        json::Value out = json::Value::object();
        out["event"] = e.event;
        out["payload"] = e.payload;
        print_line(out);
    });
    app->set_dialog_sink([](const shell::MessageDialog& d) {
        json::Value dialog = json::Value::object();
        dialog["kind"] = shell::message_kind_name(d.kind);
        dialog["title"] = d.title;
        dialog["text"] = d.text;
        if (d.buttons) {
            dialog["ok"] = d.buttons->ok;
            dialog["cancel"] = d.buttons->cancel;
        }
        print_line(json::Value{{"dialog", dialog}});
    });
    app->set_exit_sink([](int code) {
        print_line(json::Value{{"exit", code}});
        std::fflush(stdout);
        std::_Exit(code);
    });

    app->set_restart_sink([] {
        print_line(json::Value{{"restart", true}});
        std::fflush(stdout);
        std::_Exit(0);
    });

    auto prepared = app::prepare_application(*app);
    auto startup = app::setup_application(*app, std::move(prepared));
    // Scripts see the backend as the UI sees it once start-up has settled.
    startup->wait(std::chrono::seconds(30));

    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        // The house parser: its depth limit keeps a hostile line from exhausting the stack.
        auto line = json::parse(text);
        if (!line) {
            print_error("not a JSON line (" + line.error() + "): " + json::cut_for_message(text));
            continue;
        }
        run_directive(*app, std::move(*line));
    }
    app->drain_ui_queue();
    if (!app->wait_for_replies(REPLY_LIMIT)) print_error("commands still without an answer");
    commands::lifecycle::shut_down_in_order(*app);
    app->shut_down();
    return 0;
}
