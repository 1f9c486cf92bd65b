// The protocol's LED configuration turned into the document the client shows.
#pragma once

#include "common/led_config.h"
#include "kavroapi.pb.h"

namespace subcmd::describe {

common::LedConfig ConvertLedConf(const kvapi::LedConfig& conf);

}  // namespace subcmd::describe
