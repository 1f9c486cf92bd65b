/*
 * Pins the exact text that the table code produces, from a single cell up to a whole framed table
 * on standard output. The first tests run small lists of inputs through the helpers for numbers,
 * cell text, titles, wrapping and display width. The later ones compare complete RenderTable
 * results, where those same rules meet: titles are formatted, cells become text, long text is
 * wrapped, and the display width sets the padding. Because whole strings are compared, a change in
 * one helper usually shows up in the table tests too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/text_width.h"
#include "kvoutput/table.h"

namespace kvoutput {
namespace {

// Below one thousand in magnitude the number stays whole; from there it gets one decimal and a
// suffix. The suffix is chosen after rounding: 999949 gives 999.9K, while 999950 would round to
// 1000.0K and so becomes 1.0M. The two int64_t limits check the ends of the range, where the
// minimum has no positive counterpart in the same type.
TEST(ShortNumberTest, ShortensFromOneThousand) {
  const struct {
    int64_t value;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {999, "999"},
      {1000, "1.0K"},
      {1234, "1.2K"},
      {1250, "1.3K"},  // half rounds away from zero
      {4420, "4.4K"},
      {999949, "999.9K"},
      {999950, "1.0M"},  // rounding to 1000.0K moves to the next suffix
      {1500000, "1.5M"},
      {2000000000, "2.0B"},
      {3000000000000, "3.0T"},
      {1500000000000000, "1500.0T"},  // no suffix beyond T
      {-1, "-1"},
      {-999, "-999"},
      {-1234, "-1.2K"},
      {-1500000, "-1.5M"},
      {std::numeric_limits<int64_t>::max(), "9223372.0T"},
      {std::numeric_limits<int64_t>::min(), "-9223372.0T"},
  };
  // The streamed value names the failing case, since EXPECT_EQ lets the loop go on after a
  // mismatch.
  for (const auto& c : cases) EXPECT_EQ(ShortNumber(c.value), c.want) << c.value;
}

// The C++ type of a cell picks its format: int64_t is shortened, uint64_t is printed in full and
// doubles get two decimals. A map whose values are all empty prints as a quoted block sorted by
// key. As soon as one value is not empty, the map prints as "key = value" lines and drops the
// empty entries, so a, b and c with an empty b leave two lines.
TEST(CellTextTest, TextByType) {
  using Map = std::map<std::string, std::string>;
  // The map values break at 20 columns: "one two three four" takes 18, and "five" would make it
  // 23. Unlike in WrapCell, a single word that is too long is cut, here after its 20th letter.
  const struct {
    Cell cell;
    const char* want;
  } cases[] = {
      {std::string("plain text"), "plain text"},
      {int64_t{4420}, "4.4K"},
      {uint64_t{1234567}, "1234567"},
      {3.14159, "3.14"},
      {2.0, "2.00"},
      {-0.005, "-0.01"},
      {true, "Yes"},
      {false, "No"},
      {std::vector<std::string>{}, ""},
      {std::vector<std::string>{"0", "2", "3"}, "0, 2, 3"},
      {Map{}, "{}"},
      {Map{{"a", ""}}, "{\n    \"a\": \"\"\n}"},
      {Map{{"b", ""}, {"a", ""}}, "{\n    \"a\": \"\",\n    \"b\": \"\"\n}"},
      {Map{{"a", "1"}, {"b", ""}, {"c", "x"}}, "a = 1\nc = x"},
      {Map{{"k", "one two three four five six"}}, "k = one two three four\nfive six"},
      {Map{{"k", "abcdefghijklmnopqrstuvwxy"}}, "k = abcdefghijklmnopqrst\nuvwxy"},
      {Map{{"k", "first\nsecond"}}, "k = first\nsecond"},
  };
  for (const auto& c : cases) EXPECT_EQ(CellText(c.cell), c.want) << c.want;
}

// Underscores become blanks, and blanks at either end are trimmed. Dots become blanks as well,
// unless the title already contains a blank: "x.1" turns into "X 1", but "ver 1.2" keeps its dot.
TEST(FormatTitleTest, UpperCaseBlanksAndDots) {
  const struct {
    const char* title;
    const char* want;
  } cases[] = {
      {"pd_id", "PD ID"},     {"Model", "MODEL"}, {"numa.node", "NUMA NODE"},
      {"ver 1.2", "VER 1.2"}, {"a . b", "A . B"}, {"x.1", "X 1"},
      {".x.", "X"},           {"_size_", "SIZE"}, {"pd_id (12) ", "PD ID (12)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTitle(c.title), c.want) << c.title;
}

// A limit of zero or less turns wrapping off. Text that has its own line breaks is split there and
// nowhere else, even when a line exceeds the limit. Other text is filled word by word: with limit
// 10, "alpha beta" fits exactly, while "gamma delta" needs 11 columns and is split. A word longer
// than the limit gets a line of its own and stays whole.
TEST(WrapCellTest, ReflowsOnlyLongCellsWithoutLineBreaks) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    int limit;
    Lines want;
  } cases[] = {
      {"alpha beta gamma delta", 0, {"alpha beta gamma delta"}},
      {"alpha beta gamma delta", -1, {"alpha beta gamma delta"}},
      {"alpha beta gamma delta", 10, {"alpha beta", "gamma", "delta"}},
      {"alpha beta", 10, {"alpha beta"}},  // exactly the limit stays
      {"a   b  c", 3, {"a b", "c"}},       // white space runs become one blank
      {"short averyveryverylongword x", 8, {"short", "averyveryverylongword", "x"}},
      {"abcdefghijklmno", 5, {"abcdefghijklmno"}},
      {"line one is long\nline two", 5, {"line one is long", "line two"}},
      {"a\n\nb", 0, {"a", "", "b"}},
      {"", 5, {""}},
      {"日本語 日本語", 8, {"日本語", "日本語"}},  // widths, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(WrapCell(c.text, c.limit), c.want) << c.text;
}

// Width is counted in terminal columns, neither bytes nor code points: East Asian wide characters
// take two, combining marks none.
TEST(DisplayWidthTest, CountsTerminalColumns) {
  // Two literals are split before their "b" because a hex escape takes in all hex digits that
  // follow, and b is one of them.
  const struct {
    const char* text;
    size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"日本", 4},
      {"한국", 4},
      {"\xEF\xBC\xA6", 2},      // fullwidth F
      {"e\xCC\x81", 1},         // e + combining acute
      {"\xF0\x9F\x98\x80", 2},  // emoji
      {"a\xFF"
       "b",
       3},                  // an invalid byte takes one column
      {"\xE6\x97", 2},      // truncated sequence: one per byte
      {"\xE2\x94\x82", 1},  // box drawing
      {"a\x1b"
       "b",
       2},  // control characters take none
  };
  for (const auto& c : cases) EXPECT_EQ(base::DisplayWidth(c.text), c.want) << c.text;
}

// One title for each cell of the drive rows in the next two tests.
const std::vector<std::string> kDriveTitles = {"pd_id", "model", "sectors", "capacity_gb"};

// Alignment follows the cell type: int64_t and double go to the right, while uint64_t goes to the
// left like text. A column is as wide as its widest cell or title plus a blank on each side, so
// "PD ID" gives seven dashes.
TEST(RenderTableTest, ThreeRowsShowNoCountAndAlignNumbersRight) {
  const std::vector<Row> rows = {
      {int64_t{0}, std::string("A"), uint64_t{100}, 1.5},
      {int64_t{1}, std::string("BB"), uint64_t{20}, 10.0},
      {int64_t{12}, std::string("C"), uint64_t{3}, 100.25},
  };
  // The limit 0 leaves cells unwrapped, and false leaves out the lines between rows.
  EXPECT_EQ(RenderTable(kDriveTitles, rows, 0, false),
            "│───────│───────│─────────│─────────────│\n"
            "│ PD ID │ MODEL │ SECTORS │ CAPACITY GB │\n"
            "│───────│───────│─────────│─────────────│\n"
            "│     0 │ A     │ 100     │        1.50 │\n"
            "│     1 │ BB    │ 20      │       10.00 │\n"
            "│    12 │ C     │ 3       │      100.25 │\n"
            "│───────│───────│─────────│─────────────│\n");
}

// From the fourth row on, the first title carries the row count. The suffix counts towards the
// width, so the column grows from 5 to 9. The value 1234 appears both as 1.2K and as 1234, because
// the two cells differ in signedness.
TEST(RenderTableTest, FourRowsShowCountInFirstTitle) {
  const std::vector<Row> rows = {
      {int64_t{0}, std::string("A"), uint64_t{100}, 1.5},
      {int64_t{1}, std::string("BB"), uint64_t{20}, 10.0},
      {int64_t{12}, std::string("C"), uint64_t{3}, 100.25},
      {int64_t{1234}, std::string("D"), uint64_t{1234}, 0.0},
  };
  EXPECT_EQ(RenderTable(kDriveTitles, rows, 0, false),
            "│───────────│───────│─────────│─────────────│\n"
            "│ PD ID (4) │ MODEL │ SECTORS │ CAPACITY GB │\n"
            "│───────────│───────│─────────│─────────────│\n"
            "│         0 │ A     │ 100     │        1.50 │\n"
            "│         1 │ BB    │ 20      │       10.00 │\n"
            "│        12 │ C     │ 3       │      100.25 │\n"
            "│      1.2K │ D     │ 1234    │        0.00 │\n"
            "│───────────│───────│─────────│─────────────│\n");
}

// Shared by the next two tests: one cell that can be wrapped at blanks, and one that brings its
// own line break. The IDs are unsigned and therefore sit on the left.
const std::vector<std::string> kWrapTitles = {"id", "description"};
const std::vector<Row> kWrapRows = {
    {uint64_t{1}, std::string("alpha beta gamma")},
    {uint64_t{2}, std::string("line one\nline two")},
};

// "alpha beta gamma" takes 16 columns and breaks after "beta". A cell with fewer lines than its
// row is filled up with blanks.
TEST(RenderTableTest, WrappedCellsMakeTallRows) {
  EXPECT_EQ(RenderTable(kWrapTitles, kWrapRows, 10, false),
            "│────│─────────────│\n"
            "│ ID │ DESCRIPTION │\n"
            "│────│─────────────│\n"
            "│ 1  │ alpha beta  │\n"
            "│    │ gamma       │\n"
            "│ 2  │ line one    │\n"
            "│    │ line two    │\n"
            "│────│─────────────│\n");
}

// The line after the last row doubles as the bottom border, so the table does not end in two
// lines.
TEST(RenderTableTest, RowLinesFollowEveryRow) {
  EXPECT_EQ(RenderTable(kWrapTitles, kWrapRows, 0, true),
            "│────│──────────────────│\n"
            "│ ID │ DESCRIPTION      │\n"
            "│────│──────────────────│\n"
            "│ 1  │ alpha beta gamma │\n"
            "│────│──────────────────│\n"
            "│ 2  │ line one         │\n"
            "│    │ line two         │\n"
            "│────│──────────────────│\n");
}

// The three wide characters take six columns but nine bytes in UTF-8; padding by bytes would push
// the right border out of line.
TEST(RenderTableTest, WideCharactersPadByColumns) {
  const std::vector<Row> rows = {
      {std::string("日本語"), int64_t{7}},
      {std::string("abc"), int64_t{8}},
  };
  EXPECT_EQ(RenderTable({"name", "id"}, rows, 0, false),
            "│────────│────│\n"
            "│ NAME   │ ID │\n"
            "│────────│────│\n"
            "│ 日本語 │  7 │\n"
            "│ abc    │  8 │\n"
            "│────────│────│\n");
}

// Each map entry gets a line of its own, and the number beside it stands on the first line of the
// row.
TEST(RenderTableTest, MapCellSpansLines) {
  const std::vector<Row> rows = {
      {int64_t{3}, std::map<std::string, std::string>{{"fw", "1.0"}, {"serial", "S1"}}},
  };
  EXPECT_EQ(RenderTable({"id", "attrs"}, rows, 0, false),
            "│────│─────────────│\n"
            "│ ID │ ATTRS       │\n"
            "│────│─────────────│\n"
            "│  3 │ fw = 1.0    │\n"
            "│    │ serial = S1 │\n"
            "│────│─────────────│\n");
}

// The effective limit is the larger of the given limit and the title width: 8 for CAPACITY, but 4
// for X, where "a b" fits and "a b c" would take 5.
TEST(RenderTableTest, CellsWrapNoNarrowerThanTheirTitle) {
  // The limit (the widest identifier, 4 here) would cut "18 EB" from its
  // unit; the column is as wide as its title anyway.
  EXPECT_EQ(RenderTable({"guid", "capacity", "x"},
                        {{std::string("t10."), std::string("18 EB"), std::string("a b c d e")}}, 4,
                        false),
            "│──────│──────────│─────│\n"
            "│ GUID │ CAPACITY │ X   │\n"
            "│──────│──────────│─────│\n"
            "│ t10. │ 18 EB    │ a b │\n"
            "│      │          │ c d │\n"
            "│      │          │ e   │\n"
            "│──────│──────────│─────│\n");
}

// In the first column the escaped line is 12 wide: the escape character counts 4 and the carriage
// return 2. Map keys and values are both escaped.
TEST(RenderTableTest, ControlCharactersInCellsAreEscaped) {
  using Map = std::map<std::string, std::string>;
  // A cell's line feeds still split it; every other control is shown escaped
  // and counted at its escaped width, so the frame stays aligned.
  const std::string table = RenderTable(
      {"name", "attrs"}, {{std::string("a\x1b[2Jb\rc\nd\xe2\x80\xae"), Map{{"k\x1b", "v\x07"}}}}, 0,
      false);
  EXPECT_EQ(table,
            "│──────────────│─────────────│\n"
            "│ NAME         │ ATTRS       │\n"
            "│──────────────│─────────────│\n"
            "│ a\\x1b[2Jb\\rc │ k\\x1b = v\\a │\n"
            "│ d\\u202e      │             │\n"
            "│──────────────│─────────────│\n");
}

// Without rows not even the titles are printed.
TEST(PrintTableTest, NoRowsPrintNothing) {
  // The capture has to start before the call, and reading it back also ends it, so the next test
  // can start its own.
  testing::internal::CaptureStdout();
  PrintTable({"pd_id"}, {}, 0, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PrintTableTest, WritesTableToStdout) {
  testing::internal::CaptureStdout();
  PrintTable({"name"}, {{std::string("x")}}, 0, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "│──────│\n"
            "│ NAME │\n"
            "│──────│\n"
            "│ x    │\n"
            "│──────│\n");
}

}  // namespace
}  // namespace kvoutput
