/*
 * Turns a command call of the page into a native file dialog and the outcome into JSON. Each
 * dialog handler fills a shell::FileDialog from the call's arguments and passes it to ask, which
 * runs it through pick_paths and reduces the result to one string or null. Filters come in two
 * steps: read_filters_argument parses the JSON into a vector of Filter, and shell_filters fetches
 * that vector from the call and converts it for the shell.
 */
#include "commands/dialogs.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "text/utf8.hpp"

namespace commands::dialogs {
namespace {

std::vector<shell::FileFilter> shell_filters(const ipc::Call& call) {
    std::vector<shell::FileFilter> filters;
    // The type asked for must stay the one read_filters_argument puts into its std::any.
    for (const auto& filter : call.record<std::vector<Filter>>("filters"))
        filters.push_back({filter.name, filter.extensions});
    return filters;
}

// The dialog blocks this task (never the UI thread: the rows are asynchronous) until the writer
// answers it.
json::Value ask(const ipc::Call& call, shell::FileDialog dialog) {
    auto chosen = call.app().pick_paths(std::move(dialog));
    // No result and an empty list both answer null, which also keeps front() below off an empty
    // list.
    if (!chosen || chosen->empty()) return json::Value(nullptr);
    // Only the first path is returned. A file name may hold bytes that are not valid UTF-8, which
    // JSON text cannot carry, hence the conversion.
    return json::Value(text::utf8::lossy(chosen->front().string()));
}

}  // namespace

json::Status json_read(json::Deserializer& de, Filter& filter) {
    return json::read_struct(de, "Filter",
                             {json::field("name", filter.name), json::field("extensions", filter.extensions)});
}

Result<std::any> read_filters_argument(const json::Value& value) {
    return ipc::read_record<std::vector<Filter>>(value);
}

Result<json::Value> dialog_open_file(ipc::Call& call) {
    return ask(call, {.kind = shell::FileDialogKind::OpenFile,
                      .title = call.string("title"),
                      .filters = shell_filters(call),
                      .directory = std::nullopt,
                      .file_name = std::nullopt});
}

Result<json::Value> dialog_save_file(ipc::Call& call) {
    return ask(call, {.kind = shell::FileDialogKind::SaveFile,
                      .title = call.string("title"),
                      .filters = shell_filters(call),
                      .directory = std::nullopt,
                      .file_name = call.optional_string("defaultName")});
}

Result<json::Value> dialog_choose_folder(ipc::Call& call) {
    return ask(call, {.kind = shell::FileDialogKind::OpenFolder,
                      .title = call.string("title"),
                      .filters = {},
                      .directory = std::nullopt,
                      .file_name = std::nullopt});
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::record_arg, ipc::Mode;
    // The argument names here must match the strings the handlers look up, such as "defaultName".
    return {
        {"dialog_choose_folder", Mode::Async, {arg("title", String)}, dialog_choose_folder},
        {"dialog_open_file",
         Mode::Async,
         {arg("title", String), record_arg("filters", read_filters_argument)},
         dialog_open_file},
        {"dialog_save_file",
         Mode::Async,
         {arg("title", String), arg("defaultName", OptionalString), record_arg("filters", read_filters_argument)},
         dialog_save_file},
    };
}

}  // namespace commands::dialogs
