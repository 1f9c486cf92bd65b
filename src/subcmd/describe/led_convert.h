// The protocol's LED configuration turned into the document the client shows.
#pragma once

#include "kavroapi.pb.h"
#include "subcmd/describe/led_config.h"

namespace subcmd::describe {

common::LedConfig ConvertLedConf(const kvapi::LedConfig& conf);

}  // namespace subcmd::describe
