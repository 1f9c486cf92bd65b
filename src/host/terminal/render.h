// Drawing prompts as text: each frame is a list of lines that never wrap, so
// the next frame can move back over it by counting lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/model.h"

namespace host::terminal {

// text with control characters made harmless (a tab becomes a blank, the
// rest "?"), so that a daemon's string cannot move the cursor or break a
// line.
std::string Printable(std::string_view text);

// At most width columns of text, the cut marked with "..."; width 0 keeps
// everything.
std::string FitWidth(std::string_view text, size_t width);
// The same keeping the end of text (where the typing happens).
std::string FitWidthTail(std::string_view text, size_t width);

// The question line of every prompt but the hidden-input one.
std::string QuestionLine(std::string_view message);

// The list prompt: question, page rows with cursor and ticks, help line.
// columns is the terminal width (0 when unknown).
std::vector<std::string> RenderListFrame(std::string_view message,
                                         const std::vector<std::string>& options, bool multi,
                                         ListModel& model, size_t page, size_t columns);
// The one line left behind once the list is answered: question and answer.
std::string RenderListSummary(std::string_view message, const std::vector<std::string>& options,
                              bool multi, const ListModel& model);

// A line prompt: the complaint about the last answer (if any), then the
// prompt followed by what is shown of the typed text.
std::vector<std::string> RenderLineFrame(std::string_view prompt, std::string_view shown,
                                         std::string_view complaint, size_t columns);

// Replaces the previous frame on the terminal with the next one. The cursor
// stays at the end of a frame's last line.
class Painter {
 public:
  std::string Draw(const std::vector<std::string>& lines);
  // Draws the final lines and moves below them; the next Draw starts afresh.
  std::string Finish(const std::vector<std::string>& lines);

 private:
  size_t drawn_ = 0;
};

}  // namespace host::terminal
