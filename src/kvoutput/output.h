// The one place through which every command reports its outcome: the status
// line on standard error, then the JSON record or the command's own printer
// on standard output.
//
// This layer sits below the command tree: it works on CommandWords. The
// command forms below take any node with Name() and Parent() (cli::Command)
// and derive the words from it, so callers need not spell them out.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "kvoutput/json.h"

namespace kvoutput {

using Json = nlohmann::ordered_json;

// The error kinds live in base so that every layer can build them.
using kv::kCodeCanceled;
using kv::kCodeFailedPrecondition;
using kv::kCodeInvalidArgument;
using kv::kCodeNotFound;
using kv::kCodeOK;
using kv::kCodePartialFailure;
using kv::kCodeUnknown;

using kv::CommandPartialError;
using kv::GeneralError;
using kv::NonExistError;
using kv::SyntaxError;

// (0, "") for no error, the status's code and message, or (2, text).
std::pair<uint32_t, std::string> ExtractCodeMessage(const kv::Error& err);

// The process-wide "format" setting, bound to the --format flag.
std::string& FormatSetting();

// How a status line names the command: "List" and "physical drive".
struct CommandWords {
  std::string command;         // the parent's name with each word capitalised
  std::string component_type;  // the own name, up to three underscores as blanks
};
CommandWords WordsFromNames(const std::string& parent_name, const std::string& name);

// A node of the command tree; the root has no parent and names itself.
template <class Cmd>
concept CommandNode = requires(const Cmd& c) {
  { c.Name() } -> std::convertible_to<std::string>;
  c.Parent();
};

template <CommandNode Cmd>
CommandWords WordsOf(const Cmd& cmd) {
  const auto* parent = cmd.Parent();
  return WordsFromNames(parent != nullptr ? parent->Name() : cmd.Name(), cmd.Name());
}
template <CommandNode Cmd>
std::string CommandWord(const Cmd& cmd) {
  return WordsOf(cmd).command;
}
template <CommandNode Cmd>
std::string ComponentType(const Cmd& cmd) {
  return WordsOf(cmd).component_type;
}

// Reports an outcome: status line, then the JSON record (format "json") or
// print_default (any other format, only when a result is given).
void OutputCommandResult(const CommandWords& words, const kv::Error& err,
                         const std::optional<Json>& result = std::nullopt,
                         const std::function<void()>& print_default = nullptr);

// One status line naming the component, in every format; never JSON.
void PrintStatusLine(const CommandWords& words, const kv::Error& err,
                     const std::string& component_name = "");

template <CommandNode Cmd>
void OutputCommandResult(Cmd& cmd, const kv::Error& err,
                         const std::optional<Json>& result = std::nullopt,
                         const std::function<void()>& print_default = nullptr) {
  OutputCommandResult(WordsOf(cmd), err, result, print_default);
}

// Typed form: R has a ToJson(const R&) found by argument-dependent lookup.
// The constraint keeps calls with a Json result and a no-argument printer on
// the overload above (and stops this one from calling itself).
template <CommandNode Cmd, class R, class Printer>
requires std::invocable<Printer&, Cmd&, const R&>
void OutputCommandResult(Cmd& cmd, const kv::Error& err, const R& result, Printer printer) {
  OutputCommandResult(WordsOf(cmd), err, std::optional<Json>(ToJson(result)),
                      std::function<void()>([&] { printer(cmd, result); }));
}

template <CommandNode Cmd>
void PrintStatusLine(const Cmd& cmd, const kv::Error& err, const std::string& component_name = "") {
  PrintStatusLine(WordsOf(cmd), err, component_name);
}

// Prints one status line naming the component; returns err unchanged.
template <CommandNode Cmd>
kv::Error PrintCommandResult(const Cmd& cmd, const kv::Error& err,
                             const std::string& component_name = "") {
  PrintStatusLine(WordsOf(cmd), err, component_name);
  return err;
}

// Build the error, print its status line (in every format) and return it.
template <CommandNode Cmd>
kv::Error PrintSyntaxError(const Cmd& cmd, std::string message) {
  return PrintCommandResult(cmd, kv::SyntaxError(std::move(message)));
}
template <CommandNode Cmd>
kv::Error PrintOperationCanceled(const Cmd& cmd, std::string message) {
  return PrintCommandResult(cmd, kv::CanceledError(std::move(message)));
}
template <CommandNode Cmd>
kv::Error PrintGeneralError(const Cmd& cmd, std::string message) {
  return PrintCommandResult(cmd, kv::GeneralError(std::move(message)));
}

}  // namespace kvoutput
