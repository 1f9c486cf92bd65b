/*
 * Declares the factory that hands its caller an owned event deletion command.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::del {

std::unique_ptr<cli::Command> NewDeleteEventCmd();

}  // namespace subcmd::del
