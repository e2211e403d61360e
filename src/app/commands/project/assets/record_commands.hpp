// The asset-record commands: load all records, save one or many, delete one, empty the trash,
// remove unused resource files and scan the project for inconsistencies. The broker does the
// file work; the writers pass the write guard first.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::assets::records {

std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::assets::records
