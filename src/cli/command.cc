/*
 * Builds the command tree, finds subcommands and flags in it, and renders its usage and help
 * texts. A parent owns its children, and AddCommand gives each child a pointer back; command
 * paths, inherited flags and flag lookups walk those pointers towards the root. The built-in help
 * flag is created on first need by the flag lookups and by LocalFlags. HelpText puts the
 * description in front of UsageText, which assembles its sections from the other methods.
 */
#include "cli/command.h"

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
    s.pop_back();
  return s;
}

std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

constexpr size_t kMinNamePadding = 11;

}  // namespace

// Takes ownership of the child. The returned reference stays valid as more children are added,
// because the vector holds pointers and not the commands themselves.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

std::string Command::Name() const {
  // Without a space, find gives npos and substr takes the whole text, so "get NAME" and "get" both
  // yield "get".
  auto space = use.find(' ');
  return use.substr(0, space);
}

std::string Command::CommandPath() const {
  return parent_ ? parent_->CommandPath() + " " + Name() : Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  // A "[flags]" already placed by hand in use is not repeated at the end.
  if (!disable_flags_in_use_line && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::vector<Command*> Command::AvailableChildren() const {
  std::vector<Command*> out;
  for (auto& c : children_)
    if (!c->hidden) out.push_back(c.get());
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

bool Command::HasAvailableSubCommands() const { return !AvailableChildren().empty(); }

Command* Command::FindChild(const std::string& word) const {
  for (auto& c : children_) {
    if (c->Name() == word) return c.get();
    for (auto& a : c->aliases)
      if (a == word) return c.get();
  }
  return nullptr;
}

// Runs at most once per command. The usage text takes Name() at that moment, so use must be filled
// in before the first flag lookup or listing. The flag points at this object's help_, which holds
// because a Command can be neither copied nor moved.
void Command::EnsureHelpFlag() {
  if (help_flag_) return;
  help_flag_ = std::make_unique<Flag>();
  help_flag_->name = "help";
  help_flag_->shorthand = 'h';
  help_flag_->type = FlagType::kBool;
  help_flag_->usage = "help for " + Name();
  help_flag_->bool_value = &help_;
  help_flag_->default_text = "false";
}

std::vector<const Flag*> Command::LocalFlags() const {
  const_cast<Command*>(this)->EnsureHelpFlag();
  std::vector<const Flag*> out;
  for (auto& f : flags_.All()) out.push_back(f.get());
  for (auto& f : persistent_flags_.All()) out.push_back(f.get());
  out.push_back(help_flag_.get());
  return out;
}

// Starts at the parent, so this command's own persistent flags appear in LocalFlags alone. The
// nearest ancestor's flags come first.
std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> out;
  for (Command* p = parent_; p; p = p->parent_)
    for (auto& f : p->persistent_flags_.All()) out.push_back(f.get());
  return out;
}

// The nearest definition wins: own flags, then persistent flags from this command up to the root.
// The built-in help flag comes last, so a defined flag named "help" takes its place.
Flag* Command::FindFlag(const std::string& name) {
  EnsureHelpFlag();
  if (Flag* f = flags_.Lookup(name)) return f;
  for (Command* c = this; c; c = c->parent_)
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  return name == "help" ? help_flag_.get() : nullptr;
}

Flag* Command::FindShorthand(char ch) {
  EnsureHelpFlag();
  if (Flag* f = flags_.LookupShorthand(ch)) return f;
  for (Command* c = this; c; c = c->parent_)
    if (Flag* f = c->persistent_flags_.LookupShorthand(ch)) return f;
  return ch == 'h' ? help_flag_.get() : nullptr;
}

std::string Command::UsageText() const {
  // Each section appears only when it has content.
  std::vector<std::string> sections;
  bool has_subs = HasAvailableSubCommands();
  if (Runnable() || has_subs) {
    std::string usage = "Usage:";
    if (Runnable()) usage += "\n  " + UseLine();
    if (has_subs) usage += "\n  " + CommandPath() + " [command]";
    sections.push_back(usage);
  }
  if (!aliases.empty()) {
    std::string names = "Aliases:\n  " + Name();
    for (auto& a : aliases) names += ", " + a;
    sections.push_back(names);
  }
  if (!example.empty()) sections.push_back("Examples:\n" + example);
  if (has_subs) {
    // With the names "get" and "list" the column stays at 11, so "get" is followed by 8 spaces of
    // padding and one separator.
    size_t width = kMinNamePadding;
    for (auto& c : children_)
      if (!c->hidden) width = std::max(width, c->Name().size());
    std::string list = "Available Commands:";
    for (Command* c : AvailableChildren())
      list += "\n  " + Pad(c->Name(), width) + " " + c->short_text;
    sections.push_back(list);
  }
  // FlagUsages ends each flag with a line feed; trimming it leaves exactly one blank line between
  // sections once they are joined.
  sections.push_back("Flags:\n" + TrimRight(FlagUsages(LocalFlags())));
  auto inherited = InheritedFlags();
  if (!inherited.empty()) sections.push_back("Global Flags:\n" + TrimRight(FlagUsages(inherited)));
  if (has_subs) {
    sections.push_back("Use \"" + CommandPath() +
                       " [command] --help\" for more information about a command.");
  }
  std::string out;
  for (size_t i = 0; i < sections.size(); ++i) out += (i ? "\n\n" : "") + sections[i];
  return out + "\n";
}

std::string Command::HelpText() const {
  std::string text = long_text.empty() ? short_text : long_text;
  std::string out;
  if (!text.empty()) out = TrimRight(text) + "\n\n";
  return out + UsageText();
}

}  // namespace cli
