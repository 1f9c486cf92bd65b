// The one place through which every command reports its outcome: the status
// line on standard error, then the JSON record or the command's own printer
// on standard output.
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

namespace cli {
class Command;
}

namespace kvoutput {

using Json = nlohmann::ordered_json;

// Error kinds and their codes (the codes are the exit status).
inline constexpr uint32_t kCodeOK = 0;
inline constexpr uint32_t kCodeCanceled = 1;
inline constexpr uint32_t kCodeUnknown = 2;
inline constexpr uint32_t kCodeInvalidArgument = 3;
inline constexpr uint32_t kCodeNotFound = 5;
inline constexpr uint32_t kCodeFailedPrecondition = 9;
inline constexpr uint32_t kCodePartialFailure = 1001;

kv::Error SyntaxError(std::string message);          // 3
kv::Error GeneralError(std::string message);         // 9
kv::Error CommandPartialError(std::string message);  // 1001
kv::Error NonExistError(std::string message);        // 5

// (0, "") for no error, the status's code and message, or (2, text).
std::pair<uint32_t, std::string> ExtractCodeMessage(const kv::Error& err);

// The process-wide "format" setting, bound to the --format flag.
std::string& FormatSetting();

// Reports the outcome of cmd: status line, then the JSON record (format
// "json") or print_default (any other format, only when a result is given).
void OutputCommandResult(cli::Command& cmd, const kv::Error& err,
                         const std::optional<Json>& result = std::nullopt,
                         const std::function<void()>& print_default = nullptr);

// Typed form: R has a ToJson(const R&) found by argument-dependent lookup.
// The constraint keeps calls with a Json result and a no-argument printer on
// the overload above (and stops this one from calling itself).
template <class R, class Printer>
requires std::invocable<Printer&, cli::Command&, const R&>
void OutputCommandResult(cli::Command& cmd, const kv::Error& err, const R& result,
                         Printer printer) {
  OutputCommandResult(cmd, err, std::optional<Json>(ToJson(result)),
                      std::function<void()>([&] { printer(cmd, result); }));
}

// Prints one status line naming the component; returns err unchanged.
kv::Error PrintCommandResult(cli::Command& cmd, const kv::Error& err,
                             const std::string& component_name = "");

// Build the error, print its status line (in every format) and return it.
kv::Error PrintSyntaxError(cli::Command& cmd, std::string message);
kv::Error PrintOperationCanceled(cli::Command& cmd, std::string message);
kv::Error PrintGeneralError(cli::Command& cmd, std::string message);

// "List", "Create", "Kavroctl": the parent's name with each word capitalised.
std::string CommandWord(const cli::Command& cmd);
// "physical drive": the command's own name with underscores as blanks.
std::string ComponentType(const cli::Command& cmd);

}  // namespace kvoutput
