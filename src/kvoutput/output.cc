#include "kvoutput/output.h"

#include <cctype>
#include <cstdio>

#include "base/quote.h"
#include "kvoutput/json.h"

namespace kvoutput {
namespace {

void Write(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// "<Word> <component type>[ <name>] successfully." or "... failed: <message>".
// Names and messages may come from the daemon or host files: their control
// characters are shown escaped, and the line stays one line.
std::string StatusLineText(const CommandWords& words, const base::Error& err,
                           const std::string& name) {
  std::string line = words.command + " " + words.component_type;
  if (!name.empty()) {
    line += ' ';
    line += base::EscapeControls(name);
  }
  if (err) {
    line += " failed: ";
    line += base::EscapeControls(ExtractCodeMessage(err).second);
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

std::string ComponentTypeOf(std::string name) {
  int replaced = 0;
  for (char& c : name) {
    if (c == '_' && replaced < 3) {
      c = ' ';
      ++replaced;
    }
  }
  return name;
}

}  // namespace

std::pair<uint32_t, std::string> ExtractCodeMessage(const base::Error& err) {
  if (!err) return {kCodeOK, ""};
  return {err.Code(), err.Message()};
}

std::string& FormatSetting() {
  static std::string format = "default";
  return format;
}

CommandWords WordsFromNames(const std::string& parent_name, const std::string& name) {
  return {TitleCase(parent_name), ComponentTypeOf(name)};
}

void OutputCommandResult(const CommandWords& words, const Outcome& outcome) {
  for (const StatusLine& line : outcome.lines) {
    Write(stderr, StatusLineText(line.words.value_or(words), line.err, line.component));
  }
  if (outcome.kind == Outcome::Kind::kStatusLines) return;
  Write(stderr, StatusLineText(words, outcome.err, ""));
  const bool json = FormatSetting() == "json";
  if (outcome.kind == Outcome::Kind::kStreamedRecord) {
    const std::function<void()>& print = json ? outcome.write_json : outcome.print_default;
    if (print) print();
    return;
  }
  if (json) {
    const auto [code, message] = ExtractCodeMessage(outcome.err);
    Json record = Json::object();
    record["ErrorCode"] = code;
    record["ErrorMessage"] = message;
    record["Result"] = outcome.record ? *outcome.record : Json(nullptr);
    // An unencodable result gives an empty line; status and exit code stay.
    Write(stdout, EncodeJson(record) + "\n");
    return;
  }
  if (outcome.record && outcome.print_default) outcome.print_default();
}

void PrintStatusLine(const CommandWords& words, const base::Error& err,
                     const std::string& component_name) {
  Write(stderr, StatusLineText(words, err, component_name));
}

}  // namespace kvoutput
