#pragma once

#include <memory>

#include "cli/command.h"
#include "common/led_config.h"
#include "kavroapi.pb.h"
#include "kvoutput/output.h"

namespace subcmd::describe {

// Standard error: the YAML document and a line break (nothing when it cannot
// be encoded).
void PrintLedConf(cli::Command& cmd, const common::LedConfig& conf);
// Standard output: the number of keys, then the identifiers.
void PrintSedConf(cli::Command& cmd, const kvapi::SedDescribeReply& sed);

kvoutput::Json ToJson(const common::LedConfig& conf);
kvoutput::Json ToJson(const kvapi::SedDescribeReply& sed);

std::unique_ptr<cli::Command> NewDescribeConfigCmd();

}  // namespace subcmd::describe
