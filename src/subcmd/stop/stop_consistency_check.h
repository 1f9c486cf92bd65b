/*
 * Declares the factory for the consistency_check command under the stop verb.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::stop {

std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd();

}  // namespace subcmd::stop
