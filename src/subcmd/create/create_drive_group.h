#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "cli/command.h"
#include "kavroapi.pb.h"
#include "kvoutput/output.h"

namespace subcmd::create {

struct DriveGroupCreateResult {
  uint32_t DgId = 0;
};

kvoutput::Json ToJson(const DriveGroupCreateResult& r);
void PrintDriveGroupCreateResult(cli::Command& cmd, const DriveGroupCreateResult& result);

// The init type of the -b/-z/-f flags; more than one of them is an error.
kv::Result<kvapi::DriveGroupInitType> DriveGroupInitTypeOf(bool background, bool foreground,
                                                           bool force_clean);

std::unique_ptr<cli::Command> NewCreateDriveGroupCmd();

}  // namespace subcmd::create
