// The one place through which every command reports its outcome: a command
// returns an Outcome and OutputCommandResult prints it, normally the status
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
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "kvoutput/json.h"

namespace kvoutput {

using Json = nlohmann::ordered_json;

// The error kinds live in base so that every layer can build them.
using base::kCodeCanceled;
using base::kCodeFailedPrecondition;
using base::kCodeInvalidArgument;
using base::kCodeNotFound;
using base::kCodeOK;
using base::kCodePartialFailure;
using base::kCodeUnknown;

using base::CommandPartialError;
using base::GeneralError;
using base::NonExistError;
using base::SyntaxError;

// (0, "") for no error, the status's code and message, or (2, text).
std::pair<uint32_t, std::string> ExtractCodeMessage(const base::Error& err);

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

// One status line: "<Word> <component type>[ <component>] successfully." or
// "... failed: <message>" on standard error, in every format.
struct StatusLine {
  base::Error err;
  std::string component;  // named after the component type when not empty
  // Other words than the reporting command's: a step that ran another
  // command's work ("List physical drive failed: ..." inside icreate).
  std::optional<CommandWords> words;
};

// What a command hands to the reporter when it ends: its error (none on
// success) and what to show. A base::Error converts to an outcome with no
// record. The kind says how it is printed:
//
//   kRecord         The status line, then in format "json" the JSON record
//                   {ErrorCode, ErrorMessage, Result} on standard output
//                   (Result null without a record); in any other format
//                   print_default, when both a record and a printer are
//                   given. Nearly every outcome is one of these.
//   kStatusLines    Only `lines`, in every format, and never JSON: commands
//                   whose line names a component ("Describe physical drive
//                   PD40 failed: ...", whose JSON mode thus prints nothing on
//                   standard output), interactive commands (icreate, restore
//                   config) that print their own screens and end with one
//                   line or several (one per created PD), and a command that
//                   ends with no line at all (restore config finding no copy).
//   kStreamedRecord A success too large to build as one JSON value (list
//                   event): the status line, then write_json writes the
//                   whole record in format "json", else print_default runs.
//
// In every kind `lines` come first: for kRecord and kStreamedRecord they
// report a step that failed on the way (list event's "Get Event List
// failed: ..." before its own status line).
struct Outcome {
  enum class Kind { kRecord, kStatusLines, kStreamedRecord };

  Kind kind = Kind::kRecord;
  base::Error err;
  std::optional<Json> record;
  std::function<void()> print_default;
  std::function<void()> write_json;  // kStreamedRecord
  std::vector<StatusLine> lines;
  // Kept until the outcome has been printed: a lock that must cover the
  // printing of what was read under it (the MD configuration lock).
  std::shared_ptr<const void> held;

  Outcome() = default;
  Outcome(base::Error e) : err(std::move(e)) {}  // NOLINT: implicit by design

  // kRecord with a record and the printer of the default format.
  static Outcome Record(base::Error err, Json record, std::function<void()> print_default) {
    Outcome o(std::move(err));
    o.record = std::move(record);
    o.print_default = std::move(print_default);
    return o;
  }
  // kRecord from a result value: its record is ToJson(result) (found by
  // argument-dependent lookup), or the list of its elements' records for a
  // vector; the printer gets the command and the result, which the outcome
  // keeps.
  template <CommandNode Cmd, class R, class Printer>
  requires std::invocable<Printer&, Cmd&, const R&>
  static Outcome Result(Cmd& cmd, const base::Error& err, R result, Printer printer) {
    auto kept = std::make_shared<const R>(std::move(result));
    // Only format "json" shows the record; for a table, building it would
    // cost about as much as the table itself. Null still marks a result.
    Json record = FormatSetting() == "json" ? RecordOf(*kept) : Json();
    return Record(err, std::move(record), [&cmd, kept, printer] { printer(cmd, *kept); });
  }
  // kStatusLines with one line, naming the component when one is given.
  static Outcome Line(base::Error err, std::string component = "") {
    Outcome o(err);
    o.kind = Kind::kStatusLines;
    o.lines.push_back({std::move(err), std::move(component), std::nullopt});
    return o;
  }
  // kStatusLines with these lines (possibly none).
  static Outcome Lines(base::Error err, std::vector<StatusLine> lines) {
    Outcome o(std::move(err));
    o.kind = Kind::kStatusLines;
    o.lines = std::move(lines);
    return o;
  }
  // kStreamedRecord of a success.
  static Outcome Streamed(std::function<void()> write_json, std::function<void()> print_default) {
    Outcome o;
    o.kind = Kind::kStreamedRecord;
    o.write_json = std::move(write_json);
    o.print_default = std::move(print_default);
    return o;
  }

 private:
  template <class T>
  static Json RecordOf(const std::vector<T>& list) {
    return JsonList(list);
  }
  template <class R>
  static Json RecordOf(const R& result) {
    return ToJsonValue(result);
  }
};

// The reporter: prints the outcome as its kind says (see Outcome). Every
// command's outcome goes through here once.
void OutputCommandResult(const CommandWords& words, const Outcome& outcome);

template <CommandNode Cmd>
void OutputCommandResult(const Cmd& cmd, const Outcome& outcome) {
  OutputCommandResult(WordsOf(cmd), outcome);
}

// One status line, in every format: the per-item lines of default-format
// printers ("Create drive group DG2 successfully.").
void PrintStatusLine(const CommandWords& words, const base::Error& err,
                     const std::string& component_name = "");

template <CommandNode Cmd>
void PrintStatusLine(const Cmd& cmd, const base::Error& err,
                     const std::string& component_name = "") {
  PrintStatusLine(WordsOf(cmd), err, component_name);
}

}  // namespace kvoutput
