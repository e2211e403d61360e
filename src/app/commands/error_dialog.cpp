/*
 * Gives the page the list of error codes and shows a native error dialog whose title and text both
 * come from one errors::AppError, built from the call's code and message.
 */
#include "commands/error_dialog.hpp"

#include "errors/app_error.hpp"

namespace commands::error_dialog {

Result<json::Value> cmd_get_error_codes(ipc::Call&) { return errors::error_code_list(); }

Result<json::Value> cmd_show_error_dialog(ipc::Call& call) {
    // The record type must match what read_code_argument stores, since that reader is bound to
    // "code" in the table below.
    const errors::AppError error{call.record<errors::ErrorCode>("code"), call.string("message")};
    call.app().show_message_dialog(
        shell::MessageDialog{shell::MessageKind::Error, error.dialog_title(), error.dialog_text()});
    return json::Value(nullptr);
}

Result<std::any> read_code_argument(const json::Value& value) { return ipc::read_record<errors::ErrorCode>(value); }

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::record_arg, ipc::Mode;
    return {
        {"cmd_get_error_codes", Mode::Sync, {}, cmd_get_error_codes},
        {"cmd_show_error_dialog",
         Mode::Sync,
         {record_arg("code", read_code_argument), arg("message", String)},
         cmd_show_error_dialog},
    };
}

}  // namespace commands::error_dialog
