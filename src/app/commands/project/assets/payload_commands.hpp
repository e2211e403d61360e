// The asset commands of the editor: point an asset at a new source, copy its payload out of or
// into the project, rename it, store pasted image bytes, register a new asset, read a payload
// and put a copy of an image where the web view can load it. The broker does the project's file
// work; none of these consults the project I/O machine.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::assets::payloads {

std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::assets::payloads
