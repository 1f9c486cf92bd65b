// Framed text tables for the list and describe commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kvoutput {

// One table cell; its alternative decides the text and, through the first
// row, the alignment of the whole column (int64_t and double right-aligned).
// Pass 32-bit values with an explicit cast: uint32_t converts to int64_t and
// uint64_t equally well.
using Cell = std::variant<std::string, int64_t, uint64_t, double, bool, std::vector<std::string>,
                          std::map<std::string, std::string>>;
using Row = std::vector<Cell>;

// The text a cell shows: strings as they are; signed integers shortened from
// 1000 on (1.2K, 1.5M, with suffixes K, M, B, T, one decimal rounded half away
// from zero, moving to the next suffix when the rounding reaches 1000.0);
// doubles with two decimals; unsigned integers in decimal; booleans Yes/No;
// lists joined by ", "; maps as "key = value" lines in key order, values
// word-wrapped at 20 columns, empty values skipped, and the indented JSON
// text when no value is left ("{}" for the empty map).
std::string CellText(const Cell& cell);

// Signed integer shortening on its own: 999 -> "999", 1234 -> "1.2K",
// -1234 -> "-1.2K", 999950 -> "1.0M".
std::string ShortNumber(int64_t value);

// Column title as shown: upper case, "_" and "." as blanks (a dot between
// digits or blanks stays), trimmed.
std::string FormatTitle(const std::string& title);

// Splits a cell text into the lines it shows: one line per line break; a
// text without line breaks that is wider than limit (> 0) is re-flowed word
// by word. A single word wider than the limit keeps its own whole line.
std::vector<std::string> WrapCell(const std::string& text, int limit);

// The framed table; "" for no rows. With more than three rows the first
// title carries the row count, "PD ID (12)". Titles are left-aligned.
// row_char_limit <= 0 wraps nothing; otherwise cells wrap at it (WrapCell),
// but never narrower than their column's title. Control characters in cells
// are shown escaped (base::EscapeControls); their line feeds split them.
// row_lines draws a rule after every row.
std::string RenderTable(const std::vector<std::string>& titles, const std::vector<Row>& rows,
                        int row_char_limit, bool row_lines);

// RenderTable written to standard output.
void PrintTable(const std::vector<std::string>& titles, const std::vector<Row>& rows,
                int row_char_limit, bool row_lines);

}  // namespace kvoutput
