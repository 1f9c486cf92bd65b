/*
 * Declares the factory for the command that edits global configuration.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::edit {

std::unique_ptr<cli::Command> NewEditConfigCmd();

}  // namespace subcmd::edit
