/*
 * Tests terminal prompts layer by layer: bytes become keys, keys drive a list or line model, the
 * model is rendered to lines, and a painter turns those into cursor movements. The lower layers
 * run as tables of key strings and expected states. The PromptTest cases run whole prompts against
 * ScriptedConsole, which feeds scripted bytes and collects what is written. Much of that output is
 * compared literally, so changed wording, spacing or escape sequences show up here.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/terminal/keys.h"
#include "host/terminal/model.h"
#include "host/terminal/prompt.h"
#include "host/terminal/render.h"

namespace host::terminal {

// Readable failures for the key and step tables.
void PrintTo(const Key& key, std::ostream* os) {
  *os << "Key(" << static_cast<int>(key.code) << (key.text.empty() ? "" : ", \"" + key.text + "\"")
      << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of the type, so these
// overloads must stay outside the unnamed namespace below.
void PrintTo(Step step, std::ostream* os) { *os << "Step(" << static_cast<int>(step) << ")"; }

namespace {

const std::vector<std::string> kFive = {"A", "B", "C", "D", "E"};
const std::string kMultiHelp =
    "[up/down, j/k: move; space: tick; right: all; left: none; enter: accept]";
const std::string kSingleHelp = "[up/down, j/k: move; enter: choose]";

// Keys come in chunks; a read that may time out between two chunks does, as
// a real terminal does after a lone ESC. Running dry is a hung-up terminal.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::vector<std::string> chunks, size_t columns = 80, size_t rows = 24)
      : chunks_(chunks.begin(), chunks.end()), columns_(columns), rows_(rows) {}

  // A chunk that has been read to its end stays at the front as an empty string and marks a pause.
  // A read with a timeout of zero or more drops that marker and returns kTimedOut; with a negative
  // timeout the loop drops it and goes on to the next chunk. With {"\33", "j\r"}, a timed read
  // after ESC times out, and the read after that gives j.
  base::Result<int> ReadByte(int timeout_ms) override {
    while (!chunks_.empty() && chunks_.front().empty()) {
      chunks_.pop_front();
      if (timeout_ms >= 0) return kTimedOut;
    }
    if (chunks_.empty()) return EndOfInputError();
    // Through unsigned char, byte 0xc3 comes back as 195; a plain char may be signed and would
    // give a negative int.
    auto byte = static_cast<unsigned char>(chunks_.front()[0]);
    // Only the byte goes, not an emptied chunk: removing the chunk here would lose the pause.
    chunks_.front().erase(0, 1);
    return static_cast<int>(byte);
  }
  void Write(std::string_view text) override { output += text; }
  size_t Columns() override { return columns_; }
  size_t Rows() override { return rows_; }

  std::string output;

 private:
  std::deque<std::string> chunks_;
  size_t columns_;
  size_t rows_;
};

Key K(KeyCode code) { return Key{code, ""}; }

// Each string is decoded as one finished burst, so an ESC at its very end is Escape. A bad
// sequence can take the next byte with it: in \xc3j the lead byte and the j together give one
// kUnknown, but after the complete \33[Z the j is read as a key again.
TEST(KeyDecoderTest, DecodesTerminalSequences) {
  const struct {
    const char* bytes;
    std::vector<Key> want;
  } cases[] = {
      {"\33[A\33[B\33[C\33[D",
       {K(KeyCode::kUp), K(KeyCode::kDown), K(KeyCode::kRight), K(KeyCode::kLeft)}},
      // Application cursor mode and modifier parameters.
      {"\33OA\33OB\33[1;5A", {K(KeyCode::kUp), K(KeyCode::kDown), K(KeyCode::kUp)}},
      {"\33[H\33[F\33[1~\33[4~",
       {K(KeyCode::kHome), K(KeyCode::kEnd), K(KeyCode::kHome), K(KeyCode::kEnd)}},
      {"\33[5~\33[6~\33[3~", {K(KeyCode::kPageUp), K(KeyCode::kPageDown), K(KeyCode::kDelete)}},
      {"\3\4\r\n\x7f\b\t\x15\x17",
       {K(KeyCode::kInterrupt), K(KeyCode::kEndOfInput), K(KeyCode::kEnter), K(KeyCode::kEnter),
        K(KeyCode::kBackspace), K(KeyCode::kBackspace), K(KeyCode::kTab), K(KeyCode::kClearLine),
        K(KeyCode::kDeleteWord)}},
      {"\x10\x0e", {K(KeyCode::kUp), K(KeyCode::kDown)}},
      {"j k", {Key::Char("j"), Key::Char(" "), Key::Char("k")}},
      {"a\33[Bb", {Key::Char("a"), K(KeyCode::kDown), Key::Char("b")}},
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80",
       {Key::Char("\xc3\xa9"), Key::Char("\xe6\x97\xa5"), Key::Char("\xf0\x9f\x98\x80")}},
      // A lone ESC at the end, ESC ESC, Alt plus a key, unknown sequences.
      {"\33", {K(KeyCode::kEscape)}},
      {"\33\33[B", {K(KeyCode::kEscape), K(KeyCode::kDown)}},
      {"\33x", {K(KeyCode::kUnknown)}},
      {"\33[Zj", {K(KeyCode::kUnknown), Key::Char("j")}},
      {"\33[", {K(KeyCode::kUnknown)}},
      // An overlong parameter string is dropped; the rest reads as typed.
      {"\33[99999999999999999999A",
       {K(KeyCode::kUnknown), Key::Char("9"), Key::Char("9"), Key::Char("9"), Key::Char("A")}},
      // Invalid UTF-8: a stray continuation, a cut sequence.
      {"\x80\xff", {K(KeyCode::kUnknown), K(KeyCode::kUnknown)}},
      {"\xc3j", {K(KeyCode::kUnknown)}},
      {"\x01\x1a", {K(KeyCode::kUnknown), K(KeyCode::kUnknown)}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeKeys(c.bytes), c.want) << c.bytes;
}

struct ListRun {
  Step step;
  std::vector<size_t> chosen;
  size_t cursor;
  size_t top;
};

ListRun RunList(const std::string& bytes, bool multi, size_t count = 5, size_t page = 3) {
  ListModel model(count, multi);
  Step step = Step::kContinue;
  for (const Key& key : DecodeKeys(bytes)) {
    step = model.Apply(key, page);
    // Keys after the one that ends the prompt must not reach the model: in space, Enter, space,
    // Enter the second space would untick row 0 again.
    if (step != Step::kContinue) break;
    // Called for its effect on the window, whose position depends on the path taken: jjj ends with
    // cursor 3 and top 1, jjjjk with cursor 3 too but top 2.
    model.Top(page);  // as drawing each frame does
  }
  return {step, model.Chosen(), model.Cursor(), model.Top(page)};
}

// In a multiple choice the result is the ticked rows, in a single one the row under the cursor.
// With five rows, k from row 0 wraps to 4, while paging stops at the ends: Page Down by 3 goes
// from 0 to 3 and then only to 4, and Page Up from 4 goes to 1 and then 0. An interrupt leaves the
// ticks as they are.
TEST(ListModelTest, KeysToChoices) {
  const struct {
    const char* keys;
    bool multi;
    Step step;
    std::vector<size_t> chosen;
  } cases[] = {
      {" jj \r", true, Step::kAccept, {0, 2}},
      {" \33[B\33[B \r", true, Step::kAccept, {0, 2}},
      {"jjj \33[A\33[A \r", true, Step::kAccept, {1, 3}},  // list order, not tick order
      {" k \r", true, Step::kAccept, {0, 4}},              // up from the top wraps
      {"kj \r", true, Step::kAccept, {0}},                 // and down from the bottom
      {"  \r", true, Step::kAccept, {}},
      {"\r", true, Step::kAccept, {}},
      {"\33[C\r", true, Step::kAccept, {0, 1, 2, 3, 4}},
      {"\33[C\33[D\r", true, Step::kAccept, {}},
      {" \r \r", true, Step::kAccept, {0}},  // keys after Enter are not this prompt's
      {" j\3", true, Step::kInterrupt, {0}},
      {"\4", true, Step::kEndOfInput, {}},
      {"jj\r", false, Step::kAccept, {2}},
      {"k\r", false, Step::kAccept, {4}},
      {" j \33[C\r", false, Step::kAccept, {1}},  // no ticking in a single choice
      {"\33[6~\r", false, Step::kAccept, {3}},
      {"\33[6~\33[6~\r", false, Step::kAccept, {4}},
      {"\33[F\33[5~\r", false, Step::kAccept, {1}},
      {"\33[F\33[5~\33[5~\r", false, Step::kAccept, {0}},
      {"\33[F\33[H\r", false, Step::kAccept, {0}},
      {"jq?x\t\r", false, Step::kAccept, {1}},
  };
  for (const auto& c : cases) {
    ListRun run = RunList(c.keys, c.multi);
    EXPECT_EQ(run.step, c.step) << c.keys;
    EXPECT_EQ(run.chosen, c.chosen) << c.keys;
  }
}

// The window moves only when the cursor would leave it. With a page of 3, four downs give cursor 4
// and top 2; two ups bring the cursor to 2, still the first visible row, and the third up to 1
// pulls the top along.
TEST(ListModelTest, WindowFollowsCursorWithoutJumping) {
  const struct {
    const char* keys;
    size_t cursor;
    size_t top;
  } cases[] = {
      {"", 0, 0},      {"jj", 2, 0},     {"jjj", 3, 1},        {"jjjj", 4, 2},
      {"jjjjk", 3, 2}, {"jjjjkk", 2, 2}, {"jjjjkkk", 1, 1},    {"k", 4, 2},
      {"kj", 0, 0},    {"\33[F", 4, 2},  {"\33[F\33[H", 0, 0},
  };
  for (const auto& c : cases) {
    ListRun run = RunList(c.keys, true);
    EXPECT_EQ(run.cursor, c.cursor) << c.keys;
    EXPECT_EQ(run.top, c.top) << c.keys;
  }
  // A window taller than the list starts at the top; one that grows after
  // scrolling shows as many rows as it can.
  ListModel model(5, false);
  for (int i = 0; i < 4; ++i) model.Apply(K(KeyCode::kDown), 2);
  // Rows 3 and 4 fill a page of two. The calls share one model, so the larger pages start from a
  // scrolled window: five rows less a page of four leaves top 1, and a page of nine leaves nothing
  // to scroll.
  EXPECT_EQ(model.Top(2), 3u);
  EXPECT_EQ(model.Top(4), 1u);
  EXPECT_EQ(model.Top(9), 0u);
}

// A case without a key that ends the prompt stays at kContinue, and its text is the line in
// mid-edit. Ctrl-W removes trailing spaces together with the word before them, but keeps the space
// in front of that word, so "foo bar  " becomes "foo ".
TEST(LineModelTest, Editing) {
  const struct {
    const char* keys;
    Step step;
    const char* text;
  } cases[] = {
      {"abc\r", Step::kAccept, "abc"},
      {"ab\x7f", Step::kContinue, "a"},
      {"\x7f\x7f", Step::kContinue, ""},
      {"x\xc3\xa9\x7f", Step::kContinue, "x"},  // a whole character goes
      {"\xe6\x97\xa5\xe6\x9c\xac\x7f", Step::kContinue, "\xe6\x97\xa5"},
      {"abc\x15xy", Step::kContinue, "xy"},
      {"foo bar\x17", Step::kContinue, "foo "},
      {"foo bar  \x17", Step::kContinue, "foo "},
      {"a b\33[Dc", Step::kContinue, "a bc"},  // no cursor movement inside the line
      {"\4", Step::kEndOfInput, ""},
      {"a\4b", Step::kContinue, "ab"},  // Ctrl-D ends only an empty line
      {"ab\3", Step::kInterrupt, "ab"},
  };
  for (const auto& c : cases) {
    LineModel line;
    Step step = Step::kContinue;
    for (const Key& key : DecodeKeys(c.keys)) {
      step = line.Apply(key);
      if (step != Step::kContinue) break;
    }
    EXPECT_EQ(step, c.step) << c.keys;
    EXPECT_EQ(line.Text(), c.text) << c.keys;
  }
}

// An empty optional means the text is no answer, which is different from a no. Blank text yields
// the default; in the rows with a real answer the default is the opposite one, so they also show
// that the typed answer wins.
TEST(ParseYesNoTest, Answers) {
  const struct {
    const char* text;
    bool default_yes;
    std::optional<bool> want;
  } cases[] = {
      {"", false, false}, {"", true, true},     {"  ", true, true},   {"y", false, true},
      {"Y", false, true}, {"yes", false, true}, {"YeS", false, true}, {" y ", false, true},
      {"n", true, false}, {"N", true, false},   {"no", true, false},  {"NO", true, false},
      {"ye", true, {}},   {"maybe", false, {}}, {"y y", false, {}},   {"0", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseYesNo(c.text, c.default_yes), c.want) << '"' << c.text << '"';
  }
}

// Width 0 means no limit. Otherwise the dots count towards the width: five columns leave two for
// text, and at two columns the dots themselves are cut. With wide characters, five columns leave
// room for one, but four leave a single column that none fits, so the result is only three columns
// wide.
TEST(RenderTest, FitsWidth) {
  const struct {
    const char* text;
    size_t width;
    const char* head;
    const char* tail;
  } cases[] = {
      {"abcdef", 0, "abcdef", "abcdef"},
      {"abcdef", 6, "abcdef", "abcdef"},
      {"abcdef", 5, "ab...", "...ef"},
      {"abcdef", 3, "...", "..."},
      {"abcdef", 2, "..", ".."},
      // Wide characters count two columns and are never split.
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, "\xe6\x97\xa5...", "...\xe8\xaa\x9e"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4, "...", "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitWidth(c.text, c.width), c.head) << c.text << " " << c.width;
    EXPECT_EQ(FitWidthTail(c.text, c.width), c.tail) << c.text << " " << c.width;
  }
  // A tab becomes a space, and ESC, newline and DEL each become a question mark, so none of them
  // acts on the terminal; the [2J left behind is plain text. The two bytes of a UTF-8 character
  // pass through.
  EXPECT_EQ(Printable("a\tb\33[2J\nc\x7f\xc3\xa9"), "a b?[2J?c?\xc3\xa9");
}

TEST(RenderTest, ListFrames) {
  ListModel multi(5, true, 1);
  multi.Tick(0);
  EXPECT_EQ(RenderListFrame("Pick:", kFive, true, multi, 3, 0),
            (std::vector<std::string>{"? Pick:", "  [x] A", "> [ ] B", "  [ ] C",
                                      "  (1-3 of 5) " + kMultiHelp}));
  ListModel scrolled(5, true, 4);
  EXPECT_EQ(RenderListFrame("Pick:", kFive, true, scrolled, 3, 0),
            (std::vector<std::string>{"? Pick:", "  [ ] C", "  [ ] D", "> [ ] E",
                                      "  (3-5 of 5) " + kMultiHelp}));
  // All rows in view: no position.
  ListModel single(2, false, 1);
  EXPECT_EQ(RenderListFrame("Pick:", {"A", "B"}, false, single, 3, 0),
            (std::vector<std::string>{"? Pick:", "  A", "> B", "  " + kSingleHelp}));
  // Each line keeps off the last column; a newline in an option is defused.
  ListModel narrow(2, true);
  // Width 12 leaves 11 columns: eight of text and three dots in each shortened line.
  EXPECT_EQ(RenderListFrame("Choose some:", {"x\ny", "a long option"}, true, narrow, 2, 12),
            (std::vector<std::string>{"? Choose...", "> [ ] x?y", "  [ ] a ...", "  [up/do..."}));
}

TEST(RenderTest, ListSummaries) {
  ListModel multi(5, true);
  EXPECT_EQ(RenderListSummary("Pick:", kFive, true, multi), "? Pick: (none)");
  multi.Tick(4);
  multi.Tick(1);
  EXPECT_EQ(RenderListSummary("Pick:", kFive, true, multi), "? Pick: B; E");
  ListModel single(5, false, 2);
  EXPECT_EQ(RenderListSummary("Pick:", kFive, false, single), "? Pick: C");
}

TEST(RenderTest, LineFrames) {
  EXPECT_EQ(RenderLineFrame("? Size: ", "10G", "", 80), (std::vector<std::string>{"? Size: 10G"}));
  EXPECT_EQ(RenderLineFrame("? Size: ", "10G", "bad size", 80),
            (std::vector<std::string>{"! bad size", "? Size: 10G"}));
  // The typing end stays in view.
  EXPECT_EQ(RenderLineFrame("? Size: ", "1234567890", "", 12),
            (std::vector<std::string>{"...34567890"}));
}

// Draw returns the text to write and leaves the cursor on the frame's last line, with no newline
// after it. The next call therefore goes up by the previous line count minus one, then erases to
// the end of the screen so that a shorter frame leaves nothing of a longer one.
TEST(PainterTest, DrawsOverThePreviousFrame) {
  Painter painter;
  EXPECT_EQ(painter.Draw({"a", "b", "c"}), "a\nb\nc");
  EXPECT_EQ(painter.Draw({"d"}), "\r\33[2A\33[Jd");
  // A one-line frame needs no move up. The sequence has to be left out, since terminals take a
  // count of 0 as 1.
  EXPECT_EQ(painter.Draw({"e", "f"}), "\r\33[Je\nf");
  EXPECT_EQ(painter.Finish({"g"}), "\r\33[1A\33[Jg\n");
  EXPECT_EQ(painter.Draw({"h"}), "h");  // below the finished one
}

TEST(PromptTest, SelectDrawsEveryFrameAndLeavesOneLine) {
  ScriptedConsole console({"j\r"});
  base::Result<size_t> got = Select(console, "Pick:", {"A", "B"}, 5);
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  EXPECT_EQ(*got, 1u);
  const std::string help = "  " + kSingleHelp;
  // The frame has four lines, question, two options and footer, hence the move up by three. Enter
  // draws no further frame: the summary replaces the last one.
  EXPECT_EQ(console.output, "? Pick:\n> A\n  B\n" + help +                   // first frame
                                "\r\33[3A\33[J? Pick:\n  A\n> B\n" + help +  // after j
                                "\r\33[3A\33[J? Pick: B\n");
}

TEST(PromptTest, MultiSelect) {
  {
    ScriptedConsole console({" jj \r"});
    auto got = MultiSelect(console, "Pick:", kFive, 3);
    ASSERT_TRUE(got.Ok());
    EXPECT_EQ(*got, (std::vector<size_t>{0, 2}));
    EXPECT_TRUE(console.output.ends_with("\r\33[4A\33[J? Pick: A; C\n")) << console.output;
  }
  {
    ScriptedConsole console({" \r"});
    auto got = MultiSelect(console, "Pick:", kFive, 3, {1, 3});
    ASSERT_TRUE(got.Ok());
    EXPECT_EQ(*got, (std::vector<size_t>{0, 1, 3}));
  }
  {
    ScriptedConsole console({"\r"});
    auto got = MultiSelect(console, "Pick:", kFive, 3, {5});
    EXPECT_EQ(got.Err().Message(), "default option 5 out of range");
  }
}

TEST(PromptTest, PageShrinksToTheTerminal) {
  ScriptedConsole console({"\r"}, 80, 4);
  ASSERT_TRUE(MultiSelect(console, "Pick:", kFive, 12).Ok());
  // Four rows less the question and the footer leave two options, so the twelve asked for are cut
  // to two and the position appears.
  EXPECT_NE(console.output.find("  [ ] B\n  (1-2 of 5)"), std::string::npos) << console.output;
  ScriptedConsole fits({"\r"}, 80, 24);
  ASSERT_TRUE(MultiSelect(fits, "Pick:", kFive, 0).Ok());  // 0: the default page, all five fit
  EXPECT_NE(fits.output.find("  [ ] E\n  [up"), std::string::npos) << fits.output;
}

TEST(PromptTest, LoneEscapeIsTimedOutNotJoinedToTheNextKey) {
  // ESC then j after a pause is Escape (ignored) and a move; ESC j in one
  // burst would be Alt-j.
  ScriptedConsole paused({"\33", "j\r"});
  EXPECT_EQ(*Select(paused, "Pick:", kFive, 3), 1u);
  ScriptedConsole burst({"\33j\r"});
  EXPECT_EQ(*Select(burst, "Pick:", kFive, 3), 0u);
}

// Each script ticks a row or moves the cursor first, yet the prompt returns an error and no
// partial choice. Its five-line frame is erased by going up four.
TEST(PromptTest, ListFailures) {
  const struct {
    std::vector<std::string> script;
    const char* message;
  } cases[] = {
      {{" j\3"}, "interrupt"},
      {{"j\4"}, "end of input"},
      {{" j"}, "end of input"},  // the terminal hung up
  };
  for (const auto& c : cases) {
    ScriptedConsole console(c.script);
    auto got = MultiSelect(console, "Pick:", kFive, 3);
    ASSERT_FALSE(got.Ok());
    EXPECT_EQ(got.Err().Message(), c.message);
    EXPECT_FALSE(got.Err().HasCode());
    // The frame gives way to the bare question.
    EXPECT_TRUE(console.output.ends_with("\r\33[4A\33[J? Pick:\n")) << console.output;
  }
  ScriptedConsole console({"\r"});
  EXPECT_EQ(MultiSelect(console, "Pick:", {}, 3).Err().Message(), "no options to choose from");
  EXPECT_EQ(Select(console, "Pick:", {}, 3).Err().Message(), "no options to choose from");
  EXPECT_EQ(console.output, "");
}

TEST(PromptTest, Confirm) {
  const struct {
    const char* keys;
    bool default_yes;
    bool want;
    const char* summary;
  } cases[] = {
      {"\r", false, false, "? Go? No\n"},         {"\r", true, true, "? Go? Yes\n"},
      {"y\r", false, true, "? Go? Yes\n"},        {"N\r", true, false, "? Go? No\n"},
      {"maybe\rY\r", false, true, "? Go? Yes\n"},
  };
  for (const auto& c : cases) {
    ScriptedConsole console({c.keys});
    auto got = Confirm(console, "Go?", c.default_yes);
    ASSERT_TRUE(got.Ok()) << c.keys;
    EXPECT_EQ(*got, c.want) << c.keys;
    EXPECT_TRUE(console.output.starts_with(c.default_yes ? "? Go? (Y/n) " : "? Go? (y/N) "));
    EXPECT_TRUE(console.output.ends_with(c.summary)) << console.output;
  }
  // After maybe is refused the prompt asks again, finds the script used up and fails; the refusal
  // stays in the collected output.
  ScriptedConsole refused({"maybe\r"});
  EXPECT_FALSE(Confirm(refused, "Go?", false).Ok());
  EXPECT_NE(refused.output.find("! \"maybe\" is not an answer, please type y or n\n? Go? (y/N) "),
            std::string::npos)
      << refused.output;

  ScriptedConsole interrupted({"y\3"});
  auto got = Confirm(interrupted, "Go?", true);
  EXPECT_TRUE(IsInterrupt(got.Err()));
  EXPECT_TRUE(interrupted.output.ends_with("\r\33[J? Go?\n")) << interrupted.output;
  ScriptedConsole ended({"\4"});
  EXPECT_TRUE(IsEndOfInput(Confirm(ended, "Go?", true).Err()));
}

TEST(PromptTest, InputAndPassword) {
  {
    ScriptedConsole console({"\r"});
    auto got = Input(console, "Size:", "42");
    EXPECT_EQ(*got, "42");
    EXPECT_EQ(console.output, "? Size: (42) \r\33[J? Size: 42\n");
  }
  {
    ScriptedConsole console({"10G\r"});
    EXPECT_EQ(*Input(console, "Size (default: 7):"), "10G");
  }
  {
    ScriptedConsole console({"\r\r x\r"});
    // Required turns down both empty answers. The third keeps its leading space: nothing is
    // trimmed, hence two spaces in the summary.
    auto got = Input(console, "Name:", "", Required);
    EXPECT_EQ(*got, " x");
    EXPECT_NE(console.output.find("! a value is required\n? Name: "), std::string::npos);
    EXPECT_TRUE(console.output.ends_with("? Name:  x\n")) << console.output;
  }
  {
    ScriptedConsole console({"ab\3"});
    EXPECT_TRUE(IsInterrupt(Input(console, "Name:").Err()));
  }
  {
    // Two literals, because a hex escape takes in all the hex digits after it, and the e of et
    // would become part of \x7f.
    ScriptedConsole console(
        {"s3cr\x7f"
         "et\r"});
    auto got = Password(console, "Enter Key: ");
    EXPECT_EQ(*got, "s3cet");
    EXPECT_EQ(console.output.find("s3c"), std::string::npos) << console.output;
    EXPECT_TRUE(console.output.ends_with("Enter Key: \n")) << console.output;
  }
  {
    ScriptedConsole console({"\4"});
    EXPECT_TRUE(IsEndOfInput(Password(console, "Enter Key: ").Err()));
  }
}

TEST(PromptTest, ErrorKinds) {
  EXPECT_TRUE(IsInterrupt(InterruptError()));
  EXPECT_FALSE(IsInterrupt(EndOfInputError()));
  // The message alone must not decide: an error with a code and the same text is not an interrupt.
  EXPECT_FALSE(IsInterrupt(base::Error::Coded(1, "interrupt")));  // a daemon's, not ours
  EXPECT_FALSE(IsInterrupt(base::Error()));
  EXPECT_EQ(InterruptError().Code(), base::kCodeUnknown);
  EXPECT_TRUE(IsEndOfInput(EndOfInputError()));
  EXPECT_FALSE(IsEndOfInput(InterruptError()));
}

}  // namespace
}  // namespace host::terminal
