/*
 * Declares the factory for the consistency_check command under the start verb.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::start {

std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd();

}  // namespace subcmd::start
