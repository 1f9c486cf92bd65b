// The state of a prompt between key presses: the list's cursor, window and
// ticks, the text typed so far. Pure, so that key tables can test it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/keys.h"

namespace host::terminal {

// What a key press did to a prompt.
enum class Step { kContinue, kAccept, kInterrupt, kEndOfInput };

// A list with a cursor, shown through a window of page rows. In a
// multiple-choice list space ticks the cursor's option; in a single-choice
// list the cursor's option is the answer.
class ListModel {
 public:
  ListModel(size_t count, bool multi, size_t cursor = 0);

  // Applies key; page is the window height, for the paging keys.
  Step Apply(const Key& key, size_t page);

  void Tick(size_t index) { ticked_[index] = true; }
  size_t Cursor() const { return cursor_; }
  bool Ticked(size_t index) const { return ticked_[index]; }
  size_t Count() const { return ticked_.size(); }
  // Ticked options in list order (multiple choice), or the cursor's option.
  std::vector<size_t> Chosen() const;
  // First row of a window of page rows: scrolled no further than needed to
  // keep the cursor in view, so the list does not jump while moving inside it.
  size_t Top(size_t page);

 private:
  bool multi_;
  size_t cursor_;
  size_t top_ = 0;
  std::vector<bool> ticked_;
};

// A line typed at the end of a prompt: characters append, Backspace removes
// the last character, Ctrl-U the whole line, Ctrl-W the last word. Ctrl-D
// ends the input only on an empty line, as a shell does.
class LineModel {
 public:
  Step Apply(const Key& key);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The answer of a yes/no question: y, yes, n, no in any case; an empty line
// takes the default; anything else has no answer.
std::optional<bool> ParseYesNo(std::string_view text, bool default_yes);

}  // namespace host::terminal
