// Typed command-line flags: booleans, 32-bit integers, strings and repeatable
// comma-separated string lists, each with an optional one-letter shorthand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace cli {

enum class FlagType { kBool, kInt32, kString, kStringList };

struct Flag {
  std::string name;
  char shorthand = 0;  // 0: none
  FlagType type = FlagType::kBool;
  std::string usage;
  bool hidden = false;
  bool changed = false;  // set on the command line
  // Exactly one of these points at the caller's variable, by type.
  bool* bool_value = nullptr;
  int32_t* int_value = nullptr;
  std::string* string_value = nullptr;
  std::vector<std::string>* list_value = nullptr;
  std::string default_text;                  // the default as help shows it
  std::vector<std::string> complete_values;  // offered by shell completion

  bool NeedsValue() const { return type != FlagType::kBool; }
  std::string TypeName() const;  // "", "int32", "string", "strings"
  // Parses and stores a value given on the command line.
  base::Error Set(const std::string& text);
  // The current value as text (help, completion).
  std::string ValueText() const;
};

// Why a flag could not be parsed; the lead-in decides how the message is shortened.
enum class FlagErrorKind { kUnknownFlag, kMissingValue, kBadValue, kIntConversion };

struct FlagError {
  FlagErrorKind kind;
  std::string message;
};

// The flags a command defines. Flags are owned here and bound to the caller's variables.
class FlagSet {
 public:
  Flag& Bool(bool* target, const std::string& name, char shorthand, bool def,
             const std::string& usage);
  Flag& Int32(int32_t* target, const std::string& name, char shorthand, int32_t def,
              const std::string& usage);
  Flag& String(std::string* target, const std::string& name, char shorthand, const std::string& def,
               const std::string& usage);
  Flag& StringList(std::vector<std::string>* target, const std::string& name, char shorthand,
                   const std::vector<std::string>& def, const std::string& usage);

  Flag* Lookup(const std::string& name);
  Flag* LookupShorthand(char c);
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }
  bool Empty() const { return flags_.empty(); }

 private:
  // A new flag of this type, not yet bound to a variable; the typed builders
  // above bind it and set the variable to the default.
  Flag& Define(FlagType type, const std::string& name, char shorthand, const std::string& usage,
               std::string default_text);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Renders flags as help shows them: one line each, sorted by name, usage aligned.
std::string FlagUsages(const std::vector<const Flag*>& flags);

}  // namespace cli
