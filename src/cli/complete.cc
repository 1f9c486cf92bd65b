/*
 * Answers a shell's completion request by working out what the word under the cursor is and
 * gathering candidates for it. Complete finds the command from the earlier words, settles whether
 * a flag's value is being typed, parses the remaining words and runs the prepare callback, in that
 * order, before it offers anything. It then turns to flag values, flag names, or subcommands and
 * positional arguments. FormatCompletions renders the result as the lines of the reply.
 */
#include "cli/complete.h"

#include "cli/parse.h"

namespace cli {
namespace {

std::string WithDescription(const std::string& word, const std::string& desc) {
  return desc.empty() ? word : word + "\t" + desc;
}

Completions CompleteFlagNames(Command& cmd, const std::string& to_complete) {
  Completions out;
  out.directive = kDirectiveNoFileComp;
  std::vector<const Flag*> flags = cmd.LocalFlags();
  auto inherited = cmd.InheritedFlags();
  flags.insert(flags.end(), inherited.begin(), inherited.end());
  for (const Flag* f : flags) {
    // A flag already given is not offered again, except a list, where a later use appends. This
    // depends on the earlier words having been parsed first.
    if (f->hidden || (f->changed && f->type != FlagType::kStringList)) continue;
    std::string long_name = "--" + f->name;
    if (long_name.starts_with(to_complete))
      out.candidates.push_back(WithDescription(long_name, f->usage));
    // A lone "-" brings up both forms; from "--" on, only long names can match.
    if (f->shorthand && to_complete == "-")
      out.candidates.push_back(WithDescription(std::string("-") + f->shorthand, f->usage));
  }
  return out;
}

// Values of a flag given as "--flag=partial" or as the word after "--flag".
Completions CompleteFlagValue(Command& cmd, const Flag& flag, const std::string& prefix,
                              const std::string& partial) {
  Completions out;
  if (flag.complete_values.empty()) return out;  // default: let the shell offer files
  out.directive = kDirectiveNoFileComp;
  // The prefix goes back on so that each candidate is a whole word: for "--name=ab", the value
  // "abc" is returned as "--name=abc".
  for (const std::string& v : flag.complete_values)
    if (v.starts_with(partial)) out.candidates.push_back(prefix + v);
  (void)cmd;
  return out;
}

}  // namespace

Completions Complete(Command& root, const Args& words, const PrepareFn& prepare) {
  Args args(words.begin(), words.end() - (words.empty() ? 0 : 1));
  std::string to_complete = words.empty() ? "" : words.back();
  auto [cmd, rest] = FindCommand(root, args);

  // A trailing flag that waits for its value decides what is completed.
  const Flag* value_flag = nullptr;
  std::string value_prefix;
  std::string value_partial = to_complete;
  if (!rest.empty() && rest.back().starts_with("-") && rest.back().find('=') == std::string::npos) {
    const std::string& last = rest.back();
    Flag* f = last.starts_with("--") ? cmd->FindFlag(last.substr(2))
              : last.size() == 2     ? cmd->FindShorthand(last[1])
                                     : nullptr;
    if (f && f->NeedsValue()) {
      value_flag = f;
      // Taken off so that ParseFlags does not meet a flag whose value is still being typed.
      rest.pop_back();
    }
  } else if (to_complete.starts_with("--") && to_complete.find('=') != std::string::npos) {
    auto eq = to_complete.find('=');
    // In "--name=ab" eq is 6, so the name is the 4 characters from index 2, the prefix is
    // "--name=" and the partial value is "ab".
    if (Flag* f = cmd->FindFlag(to_complete.substr(2, eq - 2)); f && f->NeedsValue()) {
      value_flag = f;
      value_prefix = to_complete.substr(0, eq + 1);
      value_partial = to_complete.substr(eq + 1);
    }
  }

  ParsedArgs parsed = ParseFlags(*cmd, rest);
  if (parsed.error) return Completions{{}, kDirectiveError};
  if (prepare) {
    if (prepare(*cmd)) return Completions{{}, kDirectiveError};
  }

  if (value_flag) return CompleteFlagValue(*cmd, *value_flag, value_prefix, value_partial);
  if (to_complete.starts_with("-")) return CompleteFlagNames(*cmd, to_complete);

  Completions out;
  const Args& positional = parsed.positional;
  if (positional.empty()) {
    for (Command* child : cmd->AvailableChildren()) {
      if (child->Name().starts_with(to_complete))
        out.candidates.push_back(WithDescription(child->Name(), child->short_text));
      // Set even if no name matches, so a command with visible subcommands does not fall back to
      // file names unless complete_args below returns another directive.
      out.directive = kDirectiveNoFileComp;
    }
  }
  // A fixed list rules out complete_args, even for later arguments, which then get no candidates.
  if (!cmd->valid_args.empty()) {
    if (positional.empty()) {
      for (const std::string& v : cmd->valid_args)
        if (v.starts_with(to_complete)) out.candidates.push_back(v);
      if (!out.candidates.empty()) out.directive = kDirectiveNoFileComp;
    }
    return out;
  }
  if (!out.candidates.empty()) return out;
  if (cmd->complete_args) {
    Completions more = cmd->complete_args(*cmd, positional, to_complete);
    out.candidates.insert(out.candidates.end(), more.candidates.begin(), more.candidates.end());
    out.directive = more.directive;
  }
  return out;
}

std::string FormatCompletions(const Completions& c, bool with_descriptions) {
  std::string out;
  for (const std::string& cand : c.candidates) {
    // Without a tab, find gives npos and the whole candidate is kept.
    std::string line = with_descriptions ? cand : cand.substr(0, cand.find('\t'));
    // A description is one line: cut it at the first line break.
    line = line.substr(0, line.find('\n'));
    out += line + "\n";
  }
  return out + ":" + std::to_string(c.directive) + "\n";
}

}  // namespace cli
