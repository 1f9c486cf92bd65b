/*
 * Declares the factory that hands its caller an owned completion command.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::completion {

std::unique_ptr<cli::Command> NewCompletionCmd();

}  // namespace subcmd::completion
