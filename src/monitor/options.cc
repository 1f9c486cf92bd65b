/*
 * Matches command-line words against a table of options and stores what it finds through the
 * table's pointers. Targets filled before an error keep their new values.
 */
#include "monitor/options.h"

#include <algorithm>

namespace monitor {
namespace {

const Option* Find(const std::vector<Option>& options, const std::string& name, bool valued) {
  for (const Option& o : options) {
    if (o.takes_value == valued &&
        std::find(o.names.begin(), o.names.end(), name) != o.names.end()) {
      return &o;
    }
  }
  return nullptr;
}

}  // namespace

base::Error ScanOptions(const std::vector<std::string>& args, const std::vector<Option>& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Flags match the whole word, so "--help=1" is not one.
    if (const Option* flag = Find(options, arg, false)) {
      *flag->flag = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Splits at the first "=" and in long options only: "--output=a=b" gives "a=b".
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const Option* option = Find(options, name, true);
    if (option == nullptr) return base::Error::Plain("unknown argument \"" + arg + "\"");
    if (!has_value) {
      if (i + 1 == args.size()) return base::Error::Plain(name + " needs a value");
      // Takes the next word as it is, even one starting with a dash.
      value = args[++i];
    }
    *option->value = value;
  }
  return {};
}

}  // namespace monitor
