/*
 * Declares the factory for the consistency_check command under the set verb.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::set {

std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd();

}  // namespace subcmd::set
