#include "subcmd/edit/hidden_key.h"

#include <cstdio>

#include "subcmd/edit/sed_key_file.h"

namespace subcmd::edit {
namespace {

constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;
constexpr int kBackspace = 8;
constexpr int kCtrlU = 21;
constexpr int kDelete = 127;
constexpr size_t kInitialCapacity = 256;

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

}  // namespace

kv::Error ReadHiddenKey(host::terminal::Console& console, const std::string& prompt,
                        std::string& key) {
  WipeString(key);
  key.reserve(kInitialCapacity);
  console.Write(prompt);
  kv::Error err;
  for (;;) {
    kv::Result<int> byte = console.ReadByte(-1);
    if (!byte.Ok()) {
      err = byte.Err();
      break;
    }
    const int c = *byte;
    if (c == '\r' || c == '\n') break;
    if (c == kCtrlC || c == kCtrlD) {
      err = kv::Error::Plain(c == kCtrlC ? "interrupt" : "end of input");
      break;
    }
    if (c == kBackspace || c == kDelete) {
      if (!key.empty()) {
        key.back() = '\0';
        key.pop_back();
      }
    } else if (c == kCtrlU) {
      WipeString(key);
    } else if (c >= 0x20 || c == '\t') {
      Append(key, static_cast<char>(c));
    }
  }
  console.Write("\n");  // Enter was not echoed
  if (err) WipeString(key);
  return err;
}

kv::Error ReadHiddenKeyFromTerminal(const std::string& prompt, std::string& key) {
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
