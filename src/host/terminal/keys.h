// Turning the bytes a terminal in raw mode sends into key presses. Pure: the
// prompts feed it one byte at a time, the tests feed it strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::terminal {

enum class KeyCode {
  kChar,  // a printable character, in Key::text
  kEnter,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kDelete,
  kBackspace,
  kTab,
  kEscape,
  kInterrupt,   // Ctrl-C
  kEndOfInput,  // Ctrl-D
  kClearLine,   // Ctrl-U
  kDeleteWord,  // Ctrl-W
  kUnknown,     // anything else, ignored by every prompt
};

struct Key {
  KeyCode code = KeyCode::kUnknown;
  std::string text;  // one UTF-8 character for kChar, else empty

  static Key Char(std::string c) { return {KeyCode::kChar, std::move(c)}; }
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Consumes one byte; yields a key once its last byte has arrived.
  std::optional<Key> Feed(unsigned char byte);
  // True while an escape sequence or a multi-byte character is incomplete.
  bool Pending() const { return state_ != State::kGround; }
  // Ends an incomplete sequence: a lone ESC is the Escape key, the rest is
  // unknown. The caller flushes when no further byte arrives in time.
  std::optional<Key> Flush();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8 };
  std::optional<Key> Ground(unsigned char byte);
  Key Reset(Key key);

  State state_ = State::kGround;
  std::string buf_;
  int utf8_left_ = 0;
};

// All keys of bytes, flushing at the end.
std::vector<Key> DecodeKeys(std::string_view bytes);

}  // namespace host::terminal
