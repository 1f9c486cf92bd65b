#include "host/terminal/render.h"

#include "base/text_width.h"

namespace host::terminal {
namespace {

constexpr std::string_view kEllipsis = "...";

// Length in bytes and code point of the UTF-8 character at the start of text;
// an invalid byte stands alone.
size_t NextChar(std::string_view text, char32_t& cp) {
  // text must not be empty. The result is at least 1 even for invalid bytes, so a loop that
  // removes that many bytes gets to the end.
  const auto b0 = static_cast<unsigned char>(text[0]);
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xe  ? 3
               : (b0 >> 3) == 0x1e ? 4
                                   : 0;
  // A stray continuation byte, or a character cut off by the end of text, counts as one
  // replacement character.
  if (len == 0 || len > text.size()) {
    cp = 0xfffd;
    return 1;
  }
  // The mask strips the length bits from the lead byte. For e2 82 ac, len is 3 and the mask 0x0f,
  // leaving 2; the loop then makes 0x82 and finally 0x20ac.
  cp = len == 1 ? b0 : b0 & (0x7f >> len);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xc0) != 0x80) {
      cp = 0xfffd;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  return len;
}

// bytes points into the text that was split, which must outlive the piece.
struct Piece {
  std::string_view bytes;
  size_t width;
};

std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> pieces;
  while (!text.empty()) {
    char32_t cp;
    size_t len = NextChar(text, cp);
    int w = base::CodePointWidth(cp);
    pieces.push_back({text.substr(0, len), static_cast<size_t>(w < 0 ? 0 : w)});
    text.remove_prefix(len);
  }
  return pieces;
}

// The last column stays empty: a line that fills it makes some terminals wrap
// early, and the frame's line count would be off.
size_t Usable(size_t columns) { return columns == 0 ? 0 : columns > 1 ? columns - 1 : 1; }

}  // namespace

// Works byte by byte yet keeps UTF-8 whole, since bytes from 0x80 up pass unchanged. A newline or
// ESC becomes "?", so text can neither break the row nor start an escape sequence.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\t')
      out += ' ';
    else if (b < 0x20 || b == 0x7f)
      out += '?';
    else
      out += c;
  }
  return out;
}

std::string FitWidth(std::string_view text, size_t width) {
  if (width == 0 || base::DisplayWidth(text) <= width) return std::string(text);
  if (width <= kEllipsis.size()) return std::string(kEllipsis.substr(0, width));
  std::string out;
  size_t used = 0;
  for (const Piece& p : Pieces(text)) {
    if (used + p.width > width - kEllipsis.size()) break;
    out += p.bytes;
    used += p.width;
  }
  return out + std::string(kEllipsis);
}

std::string FitWidthTail(std::string_view text, size_t width) {
  if (width == 0 || base::DisplayWidth(text) <= width) return std::string(text);
  if (width <= kEllipsis.size()) return std::string(kEllipsis.substr(0, width));
  std::vector<Piece> pieces = Pieces(text);
  size_t used = 0;
  size_t first = pieces.size();
  while (first > 0 && used + pieces[first - 1].width <= width - kEllipsis.size()) {
    used += pieces[--first].width;
  }
  std::string out(kEllipsis);
  for (size_t i = first; i < pieces.size(); ++i) out += pieces[i].bytes;
  return out;
}

std::string QuestionLine(std::string_view message) { return "? " + Printable(message); }

std::vector<std::string> RenderListFrame(std::string_view message,
                                         const std::vector<std::string>& options, bool multi,
                                         ListModel& model, size_t page, size_t columns) {
  const size_t width = Usable(columns);
  std::vector<std::string> lines;
  lines.push_back(FitWidth(QuestionLine(message), width));
  // Top may scroll the window and remembers where it stands, which is why model is not const here.
  const size_t top = model.Top(page);
  const size_t end = std::min(options.size(), top + page);
  for (size_t i = top; i < end; ++i) {
    std::string row = i == model.Cursor() ? "> " : "  ";
    if (multi) row += model.Ticked(i) ? "[x] " : "[ ] ";
    row += Printable(options[i]);
    lines.push_back(FitWidth(row, width));
  }
  std::string help = "  ";
  // The range appears only when some options lie outside the window. With 20 options, top 3 and
  // page 7, end is 10 and the text is "(4-10 of 20)", counted from 1.
  if (options.size() > end - top) {
    help.append("(")
        .append(std::to_string(top + 1))
        .append("-")
        .append(std::to_string(end))
        .append(" of ")
        .append(std::to_string(options.size()))
        .append(") ");
  }
  help += multi ? "[up/down, j/k: move; space: tick; right: all; left: none; enter: accept]"
                : "[up/down, j/k: move; enter: choose]";
  lines.push_back(FitWidth(help, width));
  return lines;
}

// The line is not cut to the terminal's width. It may wrap, which does no harm once Finish has
// ended the frame, since nothing moves back over it.
std::string RenderListSummary(std::string_view message, const std::vector<std::string>& options,
                              bool multi, const ListModel& model) {
  std::string line = QuestionLine(message);
  std::vector<size_t> chosen = model.Chosen();
  if (multi && chosen.empty()) return line + " (none)";
  // Options often hold commas themselves, so a semicolon parts them.
  for (size_t i = 0; i < chosen.size(); ++i) {
    line += i == 0 ? " " : "; ";
    line += Printable(options[chosen[i]]);
  }
  return line;
}

std::vector<std::string> RenderLineFrame(std::string_view prompt, std::string_view shown,
                                         std::string_view complaint, size_t columns) {
  const size_t width = Usable(columns);
  std::vector<std::string> lines;
  if (!complaint.empty()) lines.push_back(FitWidth("! " + Printable(complaint), width));
  // Prompt and text are cut as one string, so on a long line the prompt disappears first. Being
  // the last line, it leaves the cursor right behind the typed text.
  lines.push_back(FitWidthTail(Printable(prompt) + Printable(shown), width));
  return lines;
}

std::string Painter::Draw(const std::vector<std::string>& lines) {
  std::string out;
  if (drawn_ > 0) {
    out += '\r';
    // The cursor rests on the frame's last line, so 9 lines need a move of 8. One line needs none,
    // and a count of 0 would be taken as 1.
    if (drawn_ > 1) out += "\33[" + std::to_string(drawn_ - 1) + "A";
    out += "\33[J";
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  drawn_ = lines.size();
  return out;
}

// The closing newline and the zero count detach these lines from the painter, so a later Draw
// starts below them.
std::string Painter::Finish(const std::vector<std::string>& lines) {
  std::string out = Draw(lines) + "\n";
  drawn_ = 0;
  return out;
}

}  // namespace host::terminal
