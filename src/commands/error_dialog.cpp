/*
 * Serves the UI's error handling: it lists the known error codes and shows a message dialog for
 * one of them. The dialog's title and text come from AppError, built from the call's "code" and
 * "message".
 */
#include "commands/error_dialog.hpp"

#include "errors/app_error.hpp"

namespace commands::error_dialog {

Result<json::Value> cmd_get_error_codes(app::Call&) { return errors::error_code_list(); }

Result<json::Value> cmd_show_error_dialog(app::Call& call) {
    const errors::AppError error{call.record<errors::ErrorCode>("code"), call.string("message")};
    call.app().show_message_dialog(
        shell::MessageDialog{shell::MessageKind::Error, error.dialog_title(), error.dialog_text()});
    return json::Value(nullptr);
}

Result<std::any> read_code_argument(const json::Value& value) { return app::read_record<errors::ErrorCode>(value); }

}  // namespace commands::error_dialog
