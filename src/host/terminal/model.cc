/*
 * Turns decoded keys into changes of a prompt's state and reports through Step whether the prompt
 * goes on, is accepted or is broken off. ListModel keeps one tick per option, and the length of
 * that vector is also the option count. Apply moves only the cursor; the window follows later,
 * when Top is called for the next frame. LineModel collects typed text, and ParseYesNo gives a
 * finished line its meaning.
 */
#include "host/terminal/model.h"

#include <algorithm>
#include <cctype>

namespace host::terminal {

// A cursor past the end starts on the last option: 9 in a list of 3 becomes 2. An empty list is
// handled apart because count - 1 would wrap.
ListModel::ListModel(size_t count, bool multi, size_t cursor)
    : multi_(multi), cursor_(count == 0 ? 0 : std::min(cursor, count - 1)), ticked_(count, false) {}

Step ListModel::Apply(const Key& key, size_t page) {
  const size_t count = ticked_.size();
  if (key.code == KeyCode::kInterrupt) return Step::kInterrupt;
  if (key.code == KeyCode::kEndOfInput) return Step::kEndOfInput;
  if (key.code == KeyCode::kEnter) return Step::kAccept;
  // With no options there is nothing to move over or tick. Leaving here keeps count - 1 and
  // ticked_[cursor_] valid below.
  if (count == 0) return Step::kContinue;
  page = std::max<size_t>(page, 1);
  const bool is_char = key.code == KeyCode::kChar;
  if (key.code == KeyCode::kUp || (is_char && key.text == "k")) {
    cursor_ = cursor_ == 0 ? count - 1 : cursor_ - 1;
  } else if (key.code == KeyCode::kDown || (is_char && key.text == "j")) {
    cursor_ = cursor_ + 1 == count ? 0 : cursor_ + 1;
  } else if (key.code == KeyCode::kPageUp) {
    // Compared before subtracting, since size_t would wrap: with page 7, cursor 9 goes to 2 and
    // cursor 3 to 0. Paging stops at the ends, while single steps go round.
    cursor_ = cursor_ > page ? cursor_ - page : 0;
  } else if (key.code == KeyCode::kPageDown) {
    cursor_ = std::min(cursor_ + page, count - 1);
  } else if (key.code == KeyCode::kHome) {
    cursor_ = 0;
  } else if (key.code == KeyCode::kEnd) {
    cursor_ = count - 1;
  } else if (multi_ && is_char && key.text == " ") {
    ticked_[cursor_] = !ticked_[cursor_];
  } else if (multi_ && key.code == KeyCode::kRight) {
    std::fill(ticked_.begin(), ticked_.end(), true);
  } else if (multi_ && key.code == KeyCode::kLeft) {
    std::fill(ticked_.begin(), ticked_.end(), false);
  }
  return Step::kContinue;
}

std::vector<size_t> ListModel::Chosen() const {
  std::vector<size_t> chosen;
  if (!multi_) {
    if (!ticked_.empty()) chosen.push_back(cursor_);
    return chosen;
  }
  for (size_t i = 0; i < ticked_.size(); ++i) {
    if (ticked_[i]) chosen.push_back(i);
  }
  return chosen;
}

size_t ListModel::Top(size_t page) {
  const size_t count = ticked_.size();
  page = std::max<size_t>(page, 1);
  if (cursor_ < top_) top_ = cursor_;
  // Scrolls down just far enough: with page 7 and top_ 0, moving to cursor 7 makes top_ 1, so rows
  // 1 to 7 show.
  if (cursor_ >= top_ + page) top_ = cursor_ + 1 - page;
  // A window that grew (a taller terminal) shows as many rows as it can.
  if (count >= page)
    top_ = std::min(top_, count - page);
  else
    top_ = 0;
  return top_;
}

Step LineModel::Apply(const Key& key) {
  switch (key.code) {
    case KeyCode::kChar:
      text_ += key.text;
      break;
    case KeyCode::kBackspace:
      // Drop continuation bytes, then the lead byte: one whole character.
      while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xc0) == 0x80) {
        text_.pop_back();
      }
      if (!text_.empty()) text_.pop_back();
      break;
    case KeyCode::kClearLine:
      text_.clear();
      break;
    // Trailing spaces go first, then the word before them: "foo bar  " becomes "foo ".
    case KeyCode::kDeleteWord:
      while (!text_.empty() && text_.back() == ' ') text_.pop_back();
      while (!text_.empty() && text_.back() != ' ') text_.pop_back();
      break;
    case KeyCode::kEnter:
      return Step::kAccept;
    case KeyCode::kInterrupt:
      return Step::kInterrupt;
    case KeyCode::kEndOfInput:
      if (text_.empty()) return Step::kEndOfInput;
      break;
    default:
      break;
  }
  return Step::kContinue;
}

std::optional<bool> ParseYesNo(std::string_view text, bool default_yes) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Tested after trimming, so a line of spaces takes the default too.
  if (lower.empty()) return default_yes;
  if (lower == "y" || lower == "yes") return true;
  if (lower == "n" || lower == "no") return false;
  return std::nullopt;
}

}  // namespace host::terminal
