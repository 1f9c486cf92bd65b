#include "subcmd/edit/hidden_key.h"

#include <cstdio>

#include "base/utf8.h"
#include "host/terminal/prompt.h"
#include "subcmd/edit/sed_key_file.h"

namespace subcmd::edit {
namespace {

constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;
constexpr int kBackspace = 8;
constexpr int kCtrlU = 21;
constexpr int kDelete = 127;
constexpr size_t kInitialCapacity = 256;

constexpr char kControlInKey[] =
    "Invalid key: control characters and escape sequences (arrow or function keys) are not "
    "allowed";
constexpr char kKeyNotUtf8[] = "Invalid key: not valid UTF-8";

// Appends c, moving the key to a larger buffer by hand so that the old one
// can be wiped.
void Append(std::string& key, char c) {
  if (key.size() == key.capacity()) {
    std::string bigger;
    bigger.reserve(2 * key.capacity());
    bigger.assign(key);
    WipeString(key);
    key.swap(bigger);
  }
  key.push_back(c);
}

// Removes the last character, all bytes of a multi-byte one.
void EraseLast(std::string& key) {
  while (!key.empty()) {
    const auto c = static_cast<unsigned char>(key.back());
    key.back() = '\0';
    key.pop_back();
    if ((c & 0xC0) != 0x80) break;  // not a continuation byte: done
  }
}

// Valid UTF-8 without C1 controls (a terminal's 8-bit escape sequences).
bool IsPrintableUtf8(const std::string& key, bool& invalid) {
  invalid = false;
  for (size_t i = 0; i < key.size();) {
    const base::Utf8Char u = base::DecodeUtf8(key, i);
    if (u.length == 0) {
      invalid = true;
      return false;
    }
    if (u.code_point >= 0x80 && u.code_point <= 0x9F) return false;
    i += u.length;
  }
  return true;
}

}  // namespace

base::Error ReadHiddenKey(host::terminal::Console& console, const std::string& prompt,
                          std::string& key) {
  WipeString(key);
  key.reserve(kInitialCapacity);
  console.Write(prompt);
  base::Error err;
  bool control_typed = false;
  for (;;) {
    base::Result<int> byte = console.ReadByte(-1);
    if (!byte.Ok()) {
      err = byte.Err();
      break;
    }
    const int c = *byte;
    if (c == '\r' || c == '\n') break;
    if (c == kCtrlC) {
      err = host::terminal::InterruptError();
      break;
    }
    if (c == kCtrlD) {
      err = host::terminal::EndOfInputError();
      break;
    }
    if (c == kBackspace || c == kDelete) {
      EraseLast(key);
    } else if (c == kCtrlU) {
      WipeString(key);
      control_typed = false;
    } else if (c < 0x20) {
      // ESC (the start of every arrow and function key) and the other
      // controls: what follows an ESC cannot be told from typed text.
      control_typed = true;
    } else {
      Append(key, static_cast<char>(c));
    }
  }
  console.Write("\n");  // Enter was not echoed
  if (!err) {
    bool invalid = false;
    if (control_typed || !IsPrintableUtf8(key, invalid)) {
      err = base::SyntaxError(invalid && !control_typed ? kKeyNotUtf8 : kControlInKey);
    }
  }
  if (err) WipeString(key);
  return err;
}

base::Error ReadHiddenKeyFromTerminal(const std::string& prompt, std::string& key) {
  auto console = host::terminal::TtyConsole::Open(false);
  if (!console.Ok()) {
    std::fputs(prompt.c_str(), stdout);
    std::fputs("\n", stdout);
    return console.Err();
  }
  std::fflush(stdout);
  return ReadHiddenKey(**console, prompt, key);
}

}  // namespace subcmd::edit
