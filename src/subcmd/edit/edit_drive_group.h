#pragma once

#include <memory>

#include "cli/command.h"
#include "common/attr_table.h"

namespace subcmd::edit {

// The attributes of a DG that can be edited, with the values each accepts.
const common::AttrTable& DriveGroupAttrTable();

std::unique_ptr<cli::Command> NewEditDriveGroupCmd();

}  // namespace subcmd::edit
