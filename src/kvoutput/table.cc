/*
 * Renders rows of typed cells as a framed text table. RenderTable turns each cell into text with
 * CellText, escapes it, splits it into lines with WrapCell, takes the widest line of each column
 * and only then draws rules and rows. That order matters, because RowLines pads by subtraction and
 * needs widths that already cover every line it gets. Widths count display columns, not bytes.
 * PrintTable writes the finished string to standard output.
 */
#include "kvoutput/table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "base/quote.h"
#include "base/text_width.h"
#include "kvoutput/json.h"

namespace kvoutput {
namespace {

constexpr const char* kVertical = "│";
constexpr const char* kHorizontal = "─";
constexpr size_t kMapValueWidth = 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Pieces of word no wider than width, cut at code point boundaries.
std::vector<std::string> CutWord(const std::string& word, size_t width) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < word.size();) {
    size_t len = 1;
    // Bytes of the form 10xxxxxx continue the character before them. The first byte is taken
    // whatever it is, so invalid input still moves forward.
    while (i + len < word.size() && (static_cast<unsigned char>(word[i + len]) & 0xC0) == 0x80) {
      ++len;
    }
    const std::string cp = word.substr(i, len);
    // Without the test for an empty piece, a character wider than width would first put out an
    // empty piece; now it stands alone, wider than the limit.
    if (!piece.empty() && base::DisplayWidth(piece) + base::DisplayWidth(cp) > width) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
    piece += cp;
    i += len;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Joins words by blanks, starting a new line when the next word would make
// the line wider than width. With cut_long_words a word wider than width is
// cut into pieces; otherwise it stands alone on its line.
std::vector<std::string> FlowWords(const std::string& text, size_t width, bool cut_long_words) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& word : SplitWords(text)) {
    std::vector<std::string> pieces{word};
    if (cut_long_words && base::DisplayWidth(word) > width) pieces = CutWord(word, width);
    for (const auto& piece : pieces) {
      // The 1 below is the joining blank. At width 20, words of 8, 8 and 5 columns give 8 + 1 + 8
      // = 17, which fits, then 17 + 1 + 5 = 23, so the third starts a new line.
      if (line.empty()) {
        line = piece;
      } else if (base::DisplayWidth(line) + 1 + base::DisplayWidth(piece) <= width) {
        line += ' ';
        line += piece;
      } else {
        lines.push_back(std::move(line));
        line = piece;
      }
    }
  }
  // Empty or all-blank text still yields one empty line, so the result is never empty.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// Keeps empty lines: "a\n" gives "a" and "", and empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string MapText(const std::map<std::string, std::string>& map) {
  std::string out;
  for (const auto& [key, value] : map) {
    if (value.empty()) continue;
    std::string wrapped;
    for (const auto& part : SplitLines(value)) {
      // Only the value is held to the width; the key and " = " come on top of it, and continuation
      // lines start at the left edge without indentation.
      for (const auto& line : FlowWords(part, kMapValueWidth, true)) {
        if (!wrapped.empty()) wrapped += '\n';
        wrapped += line;
      }
    }
    if (!out.empty()) out += '\n';
    out += key;
    out += " = ";
    out += wrapped;
  }
  // Reached for an empty map or one whose values are all empty; in the second case the JSON still
  // shows the keys.
  if (out.empty()) return EncodeJson(JsonMap(map));
  return out;
}

struct CellTextVisitor {
  std::string operator()(const std::string& s) const { return s; }
  std::string operator()(int64_t v) const { return ShortNumber(v); }
  std::string operator()(uint64_t v) const { return std::to_string(v); }
  std::string operator()(double v) const { return fmt::format("{:.2f}", v); }
  std::string operator()(bool v) const { return v ? "Yes" : "No"; }
  std::string operator()(const std::vector<std::string>& list) const {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ", ";
      out += list[i];
    }
    return out;
  }
  std::string operator()(const std::map<std::string, std::string>& map) const {
    return MapText(map);
  }
};

// uint64_t is left out, so unsigned numbers are left-aligned like text.
bool RightAligned(const Cell& cell) {
  return std::holds_alternative<int64_t>(cell) || std::holds_alternative<double>(cell);
}

std::string Repeat(const char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Rule(const std::vector<size_t>& widths) {
  std::string out = kVertical;
  // The 2 covers the blank that RowLines puts on each side of a text; the two must change
  // together.
  for (size_t w : widths) out += Repeat(kHorizontal, w + 2) + kVertical;
  return out + "\n";
}

// One logical row of line lists, written as as many physical lines as its
// tallest cell needs.
std::string RowLines(const std::vector<std::vector<std::string>>& cells,
                     const std::vector<size_t>& widths, const std::vector<bool>& right) {
  size_t height = 1;
  for (const auto& lines : cells) height = std::max(height, lines.size());
  std::string out;
  for (size_t h = 0; h < height; ++h) {
    out += kVertical;
    for (size_t c = 0; c < widths.size(); ++c) {
      const std::string text = h < cells[c].size() ? cells[c][h] : "";
      // The subtraction is unsigned: a text wider than its column would ask for a huge pad.
      // RenderTable prevents this by computing widths from the same lines it passes here.
      const std::string pad(widths[c] - base::DisplayWidth(text), ' ');
      out += ' ';
      out += right[c] ? pad + text : text + pad;
      out += ' ';
      out += kVertical;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string ShortNumber(int64_t value) {
  const bool negative = value < 0;
  // Magnitude as unsigned so that the smallest int64 does not overflow.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  static constexpr struct {
    uint64_t unit;
    char suffix;
  } kUnits[] = {{1000ULL, 'K'}, {1000000ULL, 'M'}, {1000000000ULL, 'B'}, {1000000000000ULL, 'T'}};
  std::string text;
  if (mag < 1000) {
    text = std::to_string(mag);
  } else {
    size_t u = 0;
    while (u + 1 < std::size(kUnits) && mag >= kUnits[u + 1].unit) ++u;
    // Tenths of the unit, rounded half up; unit/20 and unit/10 are exact.
    auto tenths = [&](size_t k) { return (mag + kUnits[k].unit / 20) / (kUnits[k].unit / 10); };
    uint64_t t = tenths(u);
    // Rounding can reach 1000.0 of a unit. 999950 starts at K with (999950 + 50) / 100 = 10000
    // tenths, so it moves to M: (999950 + 50000) / 100000 = 10, shown as "1.0M". T has no
    // successor and simply grows.
    if (t >= 10000 && u + 1 < std::size(kUnits)) t = tenths(++u);
    text = std::to_string(t / 10) + "." + std::to_string(t % 10) + kUnits[u].suffix;
  }
  return negative ? "-" + text : text;
}

std::string CellText(const Cell& cell) { return std::visit(CellTextVisitor{}, cell); }

std::string FormatTitle(const std::string& title) {
  std::string s = title;
  for (char& c : s) {
    if (c == '_') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Dots are judged by this copy, so one already turned into a blank does not count as a blank
  // neighbour. In "a..1" both dots go; judged by s, the second would stay. Underscores are already
  // blanks here and do count.
  const std::string before = s;
  auto kept_neighbour = [](char c) { return IsDigit(c) || c == ' '; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (before[i] != '.') continue;
    const bool keep =
        i > 0 && i + 1 < s.size() && kept_neighbour(before[i - 1]) && kept_neighbour(before[i + 1]);
    if (!keep) s[i] = ' ';
  }
  // Trimming also removes blanks left by dots at the ends and the one RenderTable adds after the
  // row count.
  const size_t first = s.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t\n\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string> WrapCell(const std::string& text, int limit) {
  // Text with line breaks is never re-flowed, whatever its width, which preserves the wrapping and
  // JSON indentation that MapText produced.
  if (text.find('\n') != std::string::npos) return SplitLines(text);
  if (limit > 0 && base::DisplayWidth(text) > static_cast<size_t>(limit)) {
    // Re-flowing collapses runs of blanks, so spacing survives only in text that fits the limit.
    return FlowWords(text, static_cast<size_t>(limit), false);
  }
  return {text};
}

std::string RenderTable(const std::vector<std::string>& titles, const std::vector<Row>& rows,
                        int row_char_limit, bool row_lines) {
  if (rows.empty() || titles.empty()) return "";
  const size_t ncols = titles.size();

  std::vector<std::vector<std::string>> title_cells(ncols);
  for (size_t c = 0; c < ncols; ++c) {
    std::string title = titles[c];
    if (c == 0 && rows.size() > 3) title += " (" + std::to_string(rows.size()) + ") ";
    title_cells[c] = {FormatTitle(title)};
  }

  // A cell is not wrapped narrower than its column's title, which makes the
  // column that wide anyway: a size such as "18 EB" keeps its unit on its line.
  std::vector<int> limits(ncols, 0);
  // With row_char_limit at 0 or below the limits stay 0, which WrapCell takes as no wrapping.
  for (size_t c = 0; c < ncols && row_char_limit > 0; ++c) {
    limits[c] = std::max(row_char_limit, static_cast<int>(base::DisplayWidth(title_cells[c][0])));
  }

  std::vector<bool> right(ncols, false);
  // Columns missing from a short first row stay left-aligned, whatever later rows hold.
  for (size_t c = 0; c < ncols && c < rows[0].size(); ++c) right[c] = RightAligned(rows[0][c]);

  std::vector<std::vector<std::vector<std::string>>> body;
  body.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<std::vector<std::string>> cells(ncols);
    // Each row gets exactly ncols cells, since RowLines indexes by column: surplus cells are
    // dropped and missing ones are blank. Escaping comes before wrapping so that the escaped text
    // is what gets measured.
    for (size_t c = 0; c < ncols; ++c) {
      // Cell texts come from the daemon and host files: a control sequence
      // in one must not reach the terminal. Line feeds split the cell.
      cells[c] = c < row.size() ? WrapCell(base::EscapeControls(CellText(row[c]), true), limits[c])
                                : std::vector<std::string>{""};
    }
    body.push_back(std::move(cells));
  }

  std::vector<size_t> widths(ncols, 0);
  auto widen = [&](const std::vector<std::vector<std::string>>& cells) {
    for (size_t c = 0; c < ncols; ++c) {
      for (const auto& line : cells[c]) widths[c] = std::max(widths[c], base::DisplayWidth(line));
    }
  };
  widen(title_cells);
  for (const auto& cells : body) widen(cells);

  const std::string rule = Rule(widths);
  std::string out = rule + RowLines(title_cells, widths, std::vector<bool>(ncols, false)) + rule;
  for (const auto& cells : body) {
    out += RowLines(cells, widths, right);
    if (row_lines) out += rule;
  }
  // With row_lines the last row has already drawn the closing rule.
  if (!row_lines) out += rule;
  return out;
}

void PrintTable(const std::vector<std::string>& titles, const std::vector<Row>& rows,
                int row_char_limit, bool row_lines) {
  const std::string text = RenderTable(titles, rows, row_char_limit, row_lines);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace kvoutput
