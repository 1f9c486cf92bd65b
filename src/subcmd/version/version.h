/*
 * Declares the version verb's result, its JSON and text renderings, and the factory that hands
 * ownership of the command to the caller.
 */
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace subcmd::version {

struct VersionResult {
  std::string KavroCtlVersion;
  std::string KavroServerVersion;
  std::string KavroKernelDriverVersion;
};

kvoutput::Json ToJson(const VersionResult& r);
void PrintVersionResult(cli::Command& cmd, const VersionResult& r);
std::unique_ptr<cli::Command> NewVersionCmd();

}  // namespace subcmd::version
