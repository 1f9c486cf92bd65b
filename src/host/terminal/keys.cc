/*
 * Decodes terminal input into keys with a state machine that takes one byte at a time. Feed hands
 * a byte to Ground while no sequence is open; otherwise the current state extends, finishes or
 * rejects what has been gathered. buf_ serves both CSI parameters and the bytes of a UTF-8
 * character, so only the state tells what it holds. A lone ESC looks just like the start of a
 * sequence, so the caller has to call Flush when input pauses or ends, as DecodeKeys does.
 */
#include "host/terminal/keys.h"

#include <cstdlib>

namespace host::terminal {
namespace {

// Longest parameter string of a CSI sequence kept; longer ones are garbage.
constexpr size_t kMaxCsiLength = 16;

Key Code(KeyCode code) { return Key{code, ""}; }

// params count only for '~'; the letters ignore modifiers, so ESC [ 1;5 A is a plain Up. With '~',
// "3;5" reads as 3 and gives kDelete, while an empty string reads as 0 and gives kUnknown.
KeyCode CsiFinal(char final_byte, const std::string& params) {
  switch (final_byte) {
    case 'A':
      return KeyCode::kUp;
    case 'B':
      return KeyCode::kDown;
    case 'C':
      return KeyCode::kRight;
    case 'D':
      return KeyCode::kLeft;
    case 'H':
      return KeyCode::kHome;
    case 'F':
      return KeyCode::kEnd;
    case '~':
      // "1;5~" and the like carry modifiers after the key number.
      switch (std::atoi(params.c_str())) {
        case 1:
        case 7:
          return KeyCode::kHome;
        case 4:
        case 8:
          return KeyCode::kEnd;
        case 3:
          return KeyCode::kDelete;
        case 5:
          return KeyCode::kPageUp;
        case 6:
          return KeyCode::kPageDown;
      }
      return KeyCode::kUnknown;
    default:
      return KeyCode::kUnknown;
  }
}

}  // namespace

// Passes key through so that a sequence can be ended and its key returned in one expression. The
// argument is complete before the body runs, so it may be built from buf_, which is cleared here.
Key KeyDecoder::Reset(Key key) {
  state_ = State::kGround;
  buf_.clear();
  utf8_left_ = 0;
  return key;
}

std::optional<Key> KeyDecoder::Ground(unsigned char byte) {
  switch (byte) {
    case 0x03:
      return Code(KeyCode::kInterrupt);
    case 0x04:
      return Code(KeyCode::kEndOfInput);
    case '\r':
    case '\n':
      return Code(KeyCode::kEnter);
    case 0x7f:
    case 0x08:
      return Code(KeyCode::kBackspace);
    case '\t':
      return Code(KeyCode::kTab);
    case 0x10:  // Ctrl-P, Ctrl-N: the emacs moves
      return Code(KeyCode::kUp);
    case 0x0e:
      return Code(KeyCode::kDown);
    case 0x15:
      return Code(KeyCode::kClearLine);
    case 0x17:
      return Code(KeyCode::kDeleteWord);
    case 0x1b:
      state_ = State::kEscape;
      return std::nullopt;
  }
  if (byte >= 0x20 && byte < 0x7f) return Key::Char(std::string(1, static_cast<char>(byte)));
  if (byte >= 0xc2 && byte <= 0xf4) {
    state_ = State::kUtf8;
    buf_.assign(1, static_cast<char>(byte));
    // Continuation bytes still to come: 1 after 0xc3, 2 after 0xe2, 3 after 0xf0.
    utf8_left_ = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : 1;
    return std::nullopt;
  }
  return Code(KeyCode::kUnknown);
}

std::optional<Key> KeyDecoder::Feed(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      return Ground(byte);
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        buf_.clear();
        return std::nullopt;
      }
      if (byte == 'O') {
        state_ = State::kSs3;
        return std::nullopt;
      }
      // ESC ESC: the first was a lone Escape press, the second starts anew.
      if (byte == 0x1b) return Code(KeyCode::kEscape);
      // Alt plus a key: nothing the prompts bind.
      return Reset(Code(KeyCode::kUnknown));
    case State::kCsi:
      if (byte >= 0x40 && byte <= 0x7e) {
        return Reset(Code(CsiFinal(static_cast<char>(byte), buf_)));
      }
      // At most 16 parameter bytes are gathered; the 17th, like a control byte, ends the sequence
      // as kUnknown.
      if (byte >= 0x20 && byte <= 0x3f && buf_.size() < kMaxCsiLength) {
        buf_.push_back(static_cast<char>(byte));
        return std::nullopt;
      }
      return Reset(Code(KeyCode::kUnknown));
    case State::kSs3: {
      KeyCode code = KeyCode::kUnknown;
      // ESC O A means the same as ESC [ A. This form has no parameters, hence the empty string.
      if (byte >= 'A' && byte <= 'H') code = CsiFinal(static_cast<char>(byte), "");
      return Reset(Code(code));
    }
    case State::kUtf8:
      if ((byte & 0xc0) != 0x80) return Reset(Code(KeyCode::kUnknown));
      buf_.push_back(static_cast<char>(byte));
      if (--utf8_left_ > 0) return std::nullopt;
      return Reset(Key::Char(buf_));
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::Flush() {
  if (state_ == State::kGround) return std::nullopt;
  KeyCode code = state_ == State::kEscape ? KeyCode::kEscape : KeyCode::kUnknown;
  return Reset(Code(code));
}

std::vector<Key> DecodeKeys(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (char c : bytes) {
    if (auto key = decoder.Feed(static_cast<unsigned char>(c))) keys.push_back(std::move(*key));
  }
  if (auto key = decoder.Flush()) keys.push_back(std::move(*key));
  return keys;
}

}  // namespace host::terminal
