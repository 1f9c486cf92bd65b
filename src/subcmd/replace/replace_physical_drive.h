/*
 * Declares the constructor of the command that replaces a physical drive.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::replace {

std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd();

}  // namespace subcmd::replace
