// The command lines of the monitoring programs: options only, flags standing
// alone, and options with a value in the next word or after "=".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace monitor {

struct Option {
  std::vector<std::string> names;  // e.g. {"-o", "--output"}
  bool takes_value = false;
  bool* flag = nullptr;                         // set when a flag is given
  std::optional<std::string>* value = nullptr;  // filled when a valued option is given
};

// Goes through args (without the program name) and fills the options'
// targets; an unknown word or a value missing at the end is an error naming it.
base::Error ScanOptions(const std::vector<std::string>& args, const std::vector<Option>& options);

}  // namespace monitor
