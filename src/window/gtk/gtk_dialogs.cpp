// The message, question and file dialogs the backend asks for, shown on the main thread.
#include "gtk/gtk_app_handle.hpp"

#include <cstdio>
#include <future>
#include <memory>
#include <utility>

namespace shell::gtk {
namespace {

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case MessageKind::Error: return GTK_MESSAGE_ERROR;
        case MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

// A question waiting for its answer.
struct PendingQuestion {
    GtkShell* shell;
    DialogAnswer on_answer;
};

// A file dialog's answer, given once: by its response, or as none when the dialog goes without
// one (the window closed while it was open), so that the task waiting for it ends with the loop.
struct PendingPick {
    std::promise<std::optional<std::vector<std::filesystem::path>>> promise;
    bool answered = false;

    void answer(std::optional<std::vector<std::filesystem::path>> chosen) {
        if (std::exchange(answered, true)) return;
        promise.set_value(std::move(chosen));
    }
};

// What a file dialog on screen answers to, and the shell's list that holds it.
struct FileDialogSession {
    std::vector<GtkWidget*>* listed;
    bool trace;
    std::shared_ptr<PendingPick> pending;
};

}  // namespace

void GtkShell::show_message_dialog(MessageDialog dialog) {
    post_to_main([this, dialog = std::move(dialog)] {
        GtkWidget* widget =
            gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(dialog.kind),
                                   GTK_BUTTONS_OK, "%s", dialog.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
        g_signal_connect(widget, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(widget);
    });
}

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
        gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        g_signal_connect_data(
            widget, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                auto* question = static_cast<PendingQuestion*>(data);
                // Answered once; the worker does the rest so the loop never waits.
                if (auto answer = std::exchange(question->on_answer, nullptr)) {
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

std::optional<std::vector<std::filesystem::path>> GtkShell::pick_paths(FileDialog dialog) {
    if (is_main_thread()) return std::nullopt;  // would block the loop that shows the dialog
    auto pending = std::make_shared<PendingPick>();
    auto future = pending->promise.get_future();
    const bool posted = post_to_main([this, dialog = std::move(dialog), pending] {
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
            // "*" stands for every file, also those whose names have no extension.
            for (const auto& ext : filter.extensions)
                gtk_file_filter_add_pattern(f, ext == "*" ? "*" : ("*." + ext).c_str());
            gtk_file_chooser_add_filter(chooser, f);
        }
        if (dialog.directory) gtk_file_chooser_set_current_folder(chooser, dialog.directory->c_str());
        if (dialog.file_name) gtk_file_chooser_set_current_name(chooser, dialog.file_name->c_str());
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        file_dialogs_.push_back(widget);
        auto* session = new FileDialogSession{&file_dialogs_, trace_, pending};
        g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             std::optional<std::vector<std::filesystem::path>> chosen;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 chosen.emplace();
                                 GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 for (GSList* f = files; f; f = f->next) {
                                     chosen->emplace_back(static_cast<char*>(f->data));
                                     g_free(f->data);
                                 }
                                 g_slist_free(files);
                             }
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
    if (!posted) return std::nullopt;  // the window has gone: nothing is chosen
    return future.get();
}

}  // namespace shell::gtk
