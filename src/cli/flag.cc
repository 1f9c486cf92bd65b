#include "cli/flag.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/parse_int.h"
#include "base/quote.h"

namespace cli {
namespace {

std::string JoinList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += items[i];
  }
  return out + "]";
}

// Splits a list value at commas; a quoted-field syntax is not needed here.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // After the last comma, comma - start is a huge count, which substr cuts at the end of the
    // text. "a,,b" gives "a", "" and "b"; an empty text gives one empty item, not an empty list.
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

base::Result<bool> ParseBool(const std::string& text) {
  static const char* kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue)
    if (text == t) return true;
  for (const char* f : kFalse)
    if (text == f) return false;
  return base::Error::Plain("parsing " + base::Quote(text) + ": invalid syntax");
}

base::Result<int32_t> ParseInt32(const std::string& text) {
  // Decimal, with an optional sign; "0x" and friends are not accepted.
  auto value = base::ParseInt(text, 32);
  if (!value.Ok()) return value.Err();
  return static_cast<int32_t>(*value);
}

}  // namespace

std::string Flag::TypeName() const {
  switch (type) {
    case FlagType::kBool:
      return "";
    case FlagType::kInt32:
      return "int32";
    case FlagType::kString:
      return "string";
    case FlagType::kStringList:
      return "strings";
  }
  return "";
}

base::Error Flag::Set(const std::string& text) {
  switch (type) {
    case FlagType::kBool: {
      auto v = ParseBool(text);
      if (!v.Ok()) return v.Err();
      *bool_value = *v;
      break;
    }
    case FlagType::kInt32: {
      auto v = ParseInt32(text);
      if (!v.Ok()) return v.Err();
      *int_value = *v;
      break;
    }
    case FlagType::kString:
      *string_value = text;
      break;
    case FlagType::kStringList: {
      // The first use replaces the default; later uses append.
      auto parts = SplitCommas(text);
      if (!changed) list_value->clear();
      list_value->insert(list_value->end(), parts.begin(), parts.end());
      break;
    }
  }
  changed = true;
  return {};
}

std::string Flag::ValueText() const {
  switch (type) {
    case FlagType::kBool:
      return *bool_value ? "true" : "false";
    case FlagType::kInt32:
      return std::to_string(*int_value);
    case FlagType::kString:
      return *string_value;
    case FlagType::kStringList:
      return JoinList(*list_value);
  }
  return "";
}

Flag& FlagSet::Define(FlagType type, const std::string& name, char shorthand,
                      const std::string& usage, std::string default_text) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->shorthand = shorthand;
  f->type = type;
  f->usage = usage;
  f->default_text = std::move(default_text);
  // Each flag has its own heap allocation, so the reference returned here and the pointers from
  // the lookups stay valid while more flags are defined.
  flags_.push_back(std::move(f));
  return *flags_.back();
}

Flag& FlagSet::Bool(bool* target, const std::string& name, char shorthand, bool def,
                    const std::string& usage) {
  *target = def;
  Flag& f = Define(FlagType::kBool, name, shorthand, usage, def ? "true" : "false");
  f.bool_value = target;
  return f;
}

Flag& FlagSet::Int32(int32_t* target, const std::string& name, char shorthand, int32_t def,
                     const std::string& usage) {
  *target = def;
  Flag& f = Define(FlagType::kInt32, name, shorthand, usage, std::to_string(def));
  f.int_value = target;
  return f;
}

Flag& FlagSet::String(std::string* target, const std::string& name, char shorthand,
                      const std::string& def, const std::string& usage) {
  *target = def;
  Flag& f = Define(FlagType::kString, name, shorthand, usage, def);
  f.string_value = target;
  return f;
}

Flag& FlagSet::StringList(std::vector<std::string>* target, const std::string& name, char shorthand,
                          const std::vector<std::string>& def, const std::string& usage) {
  *target = def;
  // The default is kept as text because the first Set clears the list that held it.
  Flag& f = Define(FlagType::kStringList, name, shorthand, usage, JoinList(def));
  f.list_value = target;
  return f;
}

// If a name is defined twice, the first definition is the one found.
Flag* FlagSet::Lookup(const std::string& name) {
  for (auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char c) {
  // A shorthand of 0 means the flag has none, so a search for 0 must not match it.
  for (auto& f : flags_)
    if (c != 0 && f->shorthand == c) return f.get();
  return nullptr;
}

std::string FlagUsages(const std::vector<const Flag*>& input) {
  std::vector<const Flag*> flags;
  for (const Flag* f : input)
    if (!f->hidden) flags.push_back(f);
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::vector<std::pair<std::string, std::string>> lines;  // left column, usage
  size_t width = 0;
  for (const Flag* f : flags) {
    std::string left = f->shorthand ? std::string("  -") + f->shorthand + ", --" : "      --";
    left += f->name;
    if (!f->TypeName().empty()) left.append(" ").append(f->TypeName());
    std::string usage = f->usage;
    bool is_zero = f->default_text.empty() || f->default_text == "0" ||
                   f->default_text == "false" || f->default_text == "[]";
    if (!is_zero) {
      usage += f->type == FlagType::kString ? " (default " + base::Quote(f->default_text) + ")"
                                            : " (default " + f->default_text + ")";
    }
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  for (auto& [left, usage] : lines) {
    out += left + std::string(width - left.size() + 3, ' ');
    // Continuation lines of a multi-line usage line up under the first.
    for (char c : usage) {
      out += c;
      if (c == '\n') out += std::string(width + 3, ' ');
    }
    out += "\n";
  }
  return out;
}

}  // namespace cli
