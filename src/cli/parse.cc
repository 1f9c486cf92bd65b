#include "cli/parse.h"

#include "base/quote.h"

namespace cli {
namespace {

// A lone "-" is an ordinary word. "--" does count as a flag word, so callers test for it first.
bool IsFlagWord(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// True when the flag word a takes the next argument as its value.
bool ConsumesNext(Command& cmd, const std::string& a) {
  // "--size=4" carries its own value, so the next word stays available as a subcommand name.
  if (a.find('=') != std::string::npos) return false;
  if (a.starts_with("--")) {
    Flag* f = cmd.FindFlag(a.substr(2));
    return f && f->NeedsValue();
  }
  // Shorthands: only the last letter of a group can take the next argument.
  Flag* f = cmd.FindShorthand(a.back());
  return a.size() == 2 && f && f->NeedsValue();
}

std::string FlagLabel(const Flag& f) {
  return f.shorthand ? std::string("-") + f.shorthand + ", --" + f.name : "--" + f.name;
}

std::optional<FlagError> SetValue(Flag& f, const std::string& value) {
  base::Error err = f.Set(value);
  if (!err) return std::nullopt;
  FlagErrorKind kind =
      f.type == FlagType::kInt32 ? FlagErrorKind::kIntConversion : FlagErrorKind::kBadValue;
  return FlagError{kind, "invalid argument " + base::Quote(value) + " for " +
                             base::Quote(FlagLabel(f)) + " flag: " + err.Message()};
}

}  // namespace

std::pair<Command*, Args> FindCommand(Command& root, const Args& args) {
  Command* cmd = &root;
  Args rest = args;
  while (true) {
    // Each level rescans from the first argument, because flags left in front are now judged by
    // the child command's definitions.
    size_t i = 0;
    std::optional<size_t> word;
    while (i < rest.size()) {
      const std::string& a = rest[i];
      if (a == "--") break;
      if (IsFlagWord(a)) {
        // The step of 2 may run past the end when the value is missing; the loop then just ends
        // and ParseFlags reports the error.
        i += ConsumesNext(*cmd, a) ? 2 : 1;
        continue;
      }
      word = i;
      break;
    }
    if (!word) break;
    Command* child = cmd->FindChild(rest[*word]);
    // The first plain word that is no subcommand ends the walk and stays in rest as a positional.
    if (!child) break;
    // Only the command word goes; flags before it keep their order for ParseFlags.
    rest.erase(rest.begin() + static_cast<long>(*word));
    cmd = child;
  }
  return {cmd, rest};
}

// Works left to right. On an error, flags already handled keep their new values.
ParsedArgs ParseFlags(Command& cmd, const Args& args) {
  ParsedArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.positional.insert(out.positional.end(), args.begin() + static_cast<long>(i) + 1,
                            args.end());
      break;
    }
    if (!IsFlagWord(a)) {
      out.positional.push_back(a);
      continue;
    }
    if (a.starts_with("--")) {
      std::string body = a.substr(2);
      auto eq = body.find('=');
      std::string name = body.substr(0, eq);
      Flag* f = cmd.FindFlag(name);
      if (!f) {
        out.error = FlagError{FlagErrorKind::kUnknownFlag, "unknown flag: --" + name};
        return out;
      }
      std::optional<FlagError> err;
      if (eq != std::string::npos) {
        // The split is at the first '=', so "--k=a=b" gives "a=b" and "--k=" gives an empty value.
        err = SetValue(*f, body.substr(eq + 1));
      } else if (!f->NeedsValue()) {
        // A boolean never takes the next word: in "--all false", "false" is a positional.
        err = SetValue(*f, "true");
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it is, even when it begins with '-'.
        err = SetValue(*f, args[++i]);
      } else {
        out.error = FlagError{FlagErrorKind::kMissingValue, "flag needs an argument: " + a};
        return out;
      }
      if (err) {
        out.error = err;
        return out;
      }
      continue;
    }
    // A group of shorthands: -abc, -nVALUE, -n VALUE, -n=VALUE.
    for (size_t j = 1; j < a.size(); ++j) {
      char c = a[j];
      Flag* f = cmd.FindShorthand(c);
      if (!f) {
        out.error = FlagError{FlagErrorKind::kUnknownFlag,
                              std::string("unknown shorthand flag: '") + c + "' in " + a};
        return out;
      }
      std::optional<FlagError> err;
      bool consumed_rest = false;
      // Tested before the boolean case so that "-v=false" can switch a flag off.
      if (j + 1 < a.size() && a[j + 1] == '=') {
        err = SetValue(*f, a.substr(j + 2));
        consumed_rest = true;
      } else if (!f->NeedsValue()) {
        err = SetValue(*f, "true");
      } else if (j + 1 < a.size()) {
        // In "-vn5" with v boolean and n an integer, v becomes true and n takes "5".
        err = SetValue(*f, a.substr(j + 1));
        consumed_rest = true;
      } else if (i + 1 < args.size()) {
        err = SetValue(*f, args[++i]);
      } else {
        out.error = FlagError{FlagErrorKind::kMissingValue,
                              std::string("flag needs an argument: '") + c + "' in -" + c};
        return out;
      }
      if (err) {
        out.error = err;
        return out;
      }
      if (consumed_rest) break;
    }
  }
  return out;
}

}  // namespace cli
