// The native file dialogs the page asks for: open a file, save a file, choose a folder. The page
// gets the chosen path and nothing else.
#pragma once
#include <any>
#include <string>
#include <vector>

#include "ipc/command_row.hpp"
#include "json/read.hpp"

namespace commands::dialogs {

// One filter of a dialog as the page names it: {"name", "extensions": ["txt", …]}; "*" matches
// every file.
struct Filter {
    std::string name;
    std::vector<std::string> extensions;
};

json::Status json_read(json::Deserializer& de, Filter& filter);

// Reads the `filters` argument: an array of Filter.
Result<std::any> read_filters_argument(const json::Value& value);

// Each shows its dialog and waits for the writer: the chosen path as a string, or null when
// the dialog was cancelled.
Result<json::Value> dialog_open_file(ipc::Call& call);
Result<json::Value> dialog_save_file(ipc::Call& call);
Result<json::Value> dialog_choose_folder(ipc::Call& call);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::dialogs
