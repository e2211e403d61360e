// The page's generated table (ui/src/ipc/rows.gen.ts): every command row as the page may call
// it (name, mode, argument keys with their types, the services it is given, whether its calls
// keep their order) and the names of the events the backend sends, as one JSON document.
#pragma once
#include <string>

namespace app {

// The document, one command a line in the table's lookup order, so that a change shows as
// the lines of its rows.
std::string ipc_rows_document();

}  // namespace app
