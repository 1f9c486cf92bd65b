#pragma once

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
// Makes the verb table's row runnable: version has no nouns.
void MakeVersionCmd(cli::Command& cmd);

}  // namespace subcmd::version
