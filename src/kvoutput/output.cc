#include "kvoutput/output.h"

#include <cctype>
#include <cstdio>

#include "cli/command.h"
#include "kvoutput/json.h"

namespace kvoutput {
namespace {

void Write(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// "<Word> <component type>[ <name>] successfully." or "... failed: <message>".
std::string StatusLine(const cli::Command& cmd, const kv::Error& err, const std::string& name) {
  std::string line = CommandWord(cmd) + " " + ComponentType(cmd);
  if (!name.empty()) line += " " + name;
  if (err) {
    line += " failed: " + ExtractCodeMessage(err).second;
  } else {
    line += " successfully.";
  }
  return line + "\n";
}

std::string TitleCase(const std::string& word) {
  std::string out = word;
  bool start = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (start && std::islower(u)) c = static_cast<char>(std::toupper(u));
    // Letters, digits and underscores continue a word, anything else ends it.
    start = !(std::isalnum(u) || c == '_' || u >= 0x80);
  }
  return out;
}

}  // namespace

kv::Error SyntaxError(std::string message) {
  return kv::Error::Coded(kCodeInvalidArgument, std::move(message));
}
kv::Error GeneralError(std::string message) {
  return kv::Error::Coded(kCodeFailedPrecondition, std::move(message));
}
kv::Error CommandPartialError(std::string message) {
  return kv::Error::Coded(kCodePartialFailure, std::move(message));
}
kv::Error NonExistError(std::string message) {
  return kv::Error::Coded(kCodeNotFound, std::move(message));
}

std::pair<uint32_t, std::string> ExtractCodeMessage(const kv::Error& err) {
  if (!err) return {kCodeOK, ""};
  return {err.Code(), err.Message()};
}

std::string& FormatSetting() {
  static std::string format = "default";
  return format;
}

std::string CommandWord(const cli::Command& cmd) {
  // The root itself has no parent; it then names itself.
  const cli::Command* parent = cmd.Parent();
  return TitleCase(parent != nullptr ? parent->Name() : cmd.Name());
}

std::string ComponentType(const cli::Command& cmd) {
  std::string name = cmd.Name();
  int replaced = 0;
  for (char& c : name) {
    if (c == '_' && replaced < 3) {
      c = ' ';
      ++replaced;
    }
  }
  return name;
}

void OutputCommandResult(cli::Command& cmd, const kv::Error& err, const std::optional<Json>& result,
                         const std::function<void()>& print_default) {
  Write(stderr, StatusLine(cmd, err, ""));
  if (FormatSetting() == "json") {
    const auto [code, message] = ExtractCodeMessage(err);
    Json record = Json::object();
    record["ErrorCode"] = code;
    record["ErrorMessage"] = message;
    record["Result"] = result ? *result : Json(nullptr);
    // An unencodable result gives an empty line; status and exit code stay.
    Write(stdout, EncodeJson(record) + "\n");
    return;
  }
  if (result && print_default) print_default();
}

kv::Error PrintCommandResult(cli::Command& cmd, const kv::Error& err,
                             const std::string& component_name) {
  Write(stderr, StatusLine(cmd, err, component_name));
  return err;
}

kv::Error PrintSyntaxError(cli::Command& cmd, std::string message) {
  return PrintCommandResult(cmd, SyntaxError(std::move(message)));
}
kv::Error PrintOperationCanceled(cli::Command& cmd, std::string message) {
  return PrintCommandResult(cmd, kv::Error::Coded(kCodeCanceled, std::move(message)));
}
kv::Error PrintGeneralError(cli::Command& cmd, std::string message) {
  return PrintCommandResult(cmd, GeneralError(std::move(message)));
}

}  // namespace kvoutput
