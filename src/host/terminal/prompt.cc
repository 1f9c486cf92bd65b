/*
 * Runs the terminal questions: a prompt loops over drawing a frame, waiting for one decoded key
 * and applying it to a model, until the model reports an accepted answer, an interrupt or the end
 * of input. The two choice prompts share one loop, and the three typed prompts share another that
 * also checks the line and can ask again. The model holds the cursor, ticks or text between
 * frames, while the painter and decoder live as long as one prompt. The forms that take a console
 * do the work; the others open the real terminal, delegate to them and give the terminal back
 * before returning.
 */
#include "host/terminal/prompt.h"

#include <algorithm>
#include <optional>

#include "host/terminal/keys.h"
#include "host/terminal/model.h"
#include "host/terminal/render.h"

namespace host::terminal {
namespace {

constexpr char kInterruptText[] = "interrupt";
constexpr char kEndOfInputText[] = "end of input";

// How long the rest of an escape sequence may take before a lone ESC is
// taken as the Escape key. Sequences normally arrive in one burst.
constexpr int kEscapeWaitMs = 50;

// Waits without limit between keys, but at most kEscapeWaitMs for each further byte once a
// sequence has begun. A lone ESC byte yields no key at first and leaves the decoder pending; the
// next read times out and Flush turns it into the Escape key. A byte that completes nothing just
// goes round the loop again.
base::Result<Key> NextKey(Console& console, KeyDecoder& decoder) {
  for (;;) {
    base::Result<int> byte = console.ReadByte(decoder.Pending() ? kEscapeWaitMs : -1);
    if (!byte.Ok()) return byte.Err();
    std::optional<Key> key = *byte == Console::kTimedOut
                                 ? decoder.Flush()
                                 : decoder.Feed(static_cast<unsigned char>(*byte));
    if (key) return std::move(*key);
  }
}

// Call this only for kInterrupt or kEndOfInput; any other step would come out as the end of input.
base::Error StepError(Step step) {
  return step == Step::kInterrupt ? InterruptError() : EndOfInputError();
}

// Rows of the list window: what the caller asked for, but no more than the
// options and no more than fit the terminal with the question and help lines
// (a frame taller than the screen could not be drawn over).
size_t EffectivePage(size_t page_size, size_t count, size_t rows) {
  size_t page = page_size == 0 ? kDefaultPageSize : page_size;
  page = std::min(page, count);
  // With page_size 0, 20 options and 6 rows, the page goes from 7 to 4. The test for 3 rows also
  // keeps the unsigned subtraction from wrapping when the height is unknown (0), in which case the
  // height sets no limit.
  if (rows >= 3) page = std::min(page, rows - 2);
  return std::max<size_t>(page, 1);
}

// The model comes in by value and the final state is returned, so the callers read the ticks or
// the cursor from the result and not from their own copy.
base::Result<ListModel> RunList(Console& console, const std::string& message,
                                const std::vector<std::string>& options, bool multi,
                                ListModel model, size_t page_size) {
  Painter painter;
  KeyDecoder decoder;
  for (;;) {
    // The height is read again for each frame, so a resized terminal takes effect at the next key
    // press. The same page goes to the drawing and to Apply, so that paging keys move by the
    // window on screen.
    const size_t page = EffectivePage(page_size, options.size(), console.Rows());
    console.Write(
        painter.Draw(RenderListFrame(message, options, multi, model, page, console.Columns())));
    base::Result<Key> key = NextKey(console, decoder);
    if (!key.Ok()) {
      console.Write(painter.Finish({QuestionLine(message)}));
      return key.Err();
    }
    const Step step = model.Apply(*key, page);
    if (step == Step::kAccept) {
      console.Write(painter.Finish({RenderListSummary(message, options, multi, model)}));
      return model;
    }
    if (step != Step::kContinue) {
      console.Write(painter.Finish({QuestionLine(message)}));
      return StepError(step);
    }
  }
}

// check returns why a line is refused, or "" to accept it; the summary is
// the line left behind for an accepted one.
using LineCheck = std::function<std::string(const std::string& text)>;
using LineSummary = std::function<std::string(const std::string& text)>;

// Returns the line exactly as typed; putting a default in place of an empty line is left to the
// caller. Without echo the renderer is handed an empty text, so what was typed never reaches the
// screen. check may be null, summary may not.
base::Result<std::string> RunLine(Console& console, const std::string& prompt, bool echo,
                                  const std::string& question, const LineCheck& check,
                                  const LineSummary& summary) {
  Painter painter;
  KeyDecoder decoder;
  LineModel line;
  std::string complaint;
  for (;;) {
    console.Write(painter.Draw(
        RenderLineFrame(prompt, echo ? line.Text() : "", complaint, console.Columns())));
    base::Result<Key> key = NextKey(console, decoder);
    // kContinue is a mere filler when no key came; the next test looks at key.Ok() first, so a
    // read error is returned and the loop does not go on.
    const Step step = key.Ok() ? line.Apply(*key) : Step::kContinue;
    if (!key.Ok() || step == Step::kInterrupt || step == Step::kEndOfInput) {
      console.Write(painter.Finish({question}));
      return key.Ok() ? StepError(step) : key.Err();
    }
    if (step != Step::kAccept) continue;
    complaint = check ? check(line.Text()) : "";
    if (complaint.empty()) {
      console.Write(painter.Finish({summary(line.Text())}));
      return line.Text();
    }
    // The complaint is kept, so it stays on screen while the new line is typed, until the next
    // Enter replaces it.
    line = LineModel();  // asked again from scratch
  }
}

// fn must return a base::Result, because a failure to open the terminal is returned as the same
// type.
template <class Fn>
auto OnTerminal(bool hide_cursor, Fn fn) -> decltype(fn(std::declval<Console&>())) {
  base::Result<std::unique_ptr<TtyConsole>> console = TtyConsole::Open(hide_cursor);
  if (!console.Ok()) return console.Err();
  return fn(**console);  // the console restores the terminal as it goes
}

}  // namespace

base::Error InterruptError() { return base::Error::Plain(kInterruptText); }
base::Error EndOfInputError() { return base::Error::Plain(kEndOfInputText); }
base::Error NotTerminalError() { return base::Error::Plain("standard input is not a terminal"); }
base::Error NoOptionsError() { return base::Error::Plain("no options to choose from"); }

// The text is the only mark of an interrupt, so a caller that adds a prefix to the message hides
// it from this test.
bool IsInterrupt(const base::Error& err) {
  return err.Failed() && !err.HasCode() && err.Message() == kInterruptText;
}

bool IsEndOfInput(const base::Error& err) {
  return err.Failed() && !err.HasCode() && err.Message() == kEndOfInputText;
}

// As a validator for Input this sees the default already filled in, so it refuses an empty line
// only when the default is empty too. Blanks count as an answer.
base::Error Required(const std::string& answer) {
  if (answer.empty()) return base::Error::Plain("a value is required");
  return {};
}

base::Result<std::vector<size_t>> MultiSelect(Console& console, const std::string& message,
                                              const std::vector<std::string>& options,
                                              size_t page_size,
                                              const std::vector<size_t>& defaults) {
  if (options.empty()) return NoOptionsError();
  ListModel model(options.size(), true);
  for (size_t index : defaults) {
    // Tick does not check its index, so a bad one must stop here: with 3 options, 3 is refused.
    // Repeated defaults do no harm.
    if (index >= options.size()) {
      return base::Error::Plain("default option " + std::to_string(index) + " out of range");
    }
    model.Tick(index);
  }
  base::Result<ListModel> done = RunList(console, message, options, true, model, page_size);
  if (!done.Ok()) return done.Err();
  return done->Chosen();
}

base::Result<size_t> Select(Console& console, const std::string& message,
                            const std::vector<std::string>& options, size_t page_size,
                            size_t default_index) {
  if (options.empty()) return NoOptionsError();
  ListModel model(options.size(), false, default_index);
  base::Result<ListModel> done = RunList(console, message, options, false, model, page_size);
  if (!done.Ok()) return done.Err();
  return done->Cursor();
}

// The line is parsed in the check, in the summary and for the result. The last two dereference
// without a test because RunLine lets through only text that the check could parse with the same
// default.
base::Result<bool> Confirm(Console& console, const std::string& message, bool default_yes) {
  const std::string question = QuestionLine(message);
  auto check = [&](const std::string& text) -> std::string {
    if (ParseYesNo(text, default_yes)) return "";
    return "\"" + text + "\" is not an answer, please type y or n";
  };
  auto summary = [&](const std::string& text) {
    return question + (*ParseYesNo(text, default_yes) ? " Yes" : " No");
  };
  base::Result<std::string> text = RunLine(
      console, question + (default_yes ? " (Y/n) " : " (y/N) "), true, question, check, summary);
  if (!text.Ok()) return text.Err();
  return *ParseYesNo(*text, default_yes);
}

base::Result<std::string> Input(Console& console, const std::string& message,
                                const std::string& default_value, const Validator& validate) {
  const std::string question = QuestionLine(message);
  // Check, summary and result all go through this, so with the default "main" a bare Enter
  // validates, shows and returns "main".
  auto answer = [&](const std::string& text) { return text.empty() ? default_value : text; };
  auto check = [&](const std::string& text) -> std::string {
    if (!validate) return "";
    base::Error err = validate(answer(text));
    if (!err) return "";
    // An error without a message needs some text here, since RunLine takes an empty complaint as
    // acceptance.
    return err.Message().empty() ? "invalid answer" : err.Message();
  };
  auto summary = [&](const std::string& text) { return question + " " + Printable(answer(text)); };
  std::string prompt = question + " ";
  if (!default_value.empty()) prompt += "(" + default_value + ") ";
  base::Result<std::string> text = RunLine(console, prompt, true, question, check, summary);
  if (!text.Ok()) return text.Err();
  return answer(*text);
}

// With no check, any line is accepted, even an empty one. The summary ignores the text, so the
// line left behind shows the message alone.
base::Result<std::string> Password(Console& console, const std::string& message) {
  auto summary = [&](const std::string&) { return Printable(message); };
  return RunLine(console, message, false, Printable(message), nullptr, summary);
}

base::Result<std::vector<size_t>> MultiSelect(const std::string& message,
                                              const std::vector<std::string>& options,
                                              size_t page_size,
                                              const std::vector<size_t>& defaults) {
  // Tested before the terminal is opened, so an empty list gives this error even when standard
  // input is not a terminal.
  if (options.empty()) return NoOptionsError();
  return OnTerminal(true, [&](Console& console) {
    return MultiSelect(console, message, options, page_size, defaults);
  });
}

base::Result<size_t> Select(const std::string& message, const std::vector<std::string>& options,
                            size_t page_size, size_t default_index) {
  if (options.empty()) return NoOptionsError();
  return OnTerminal(true, [&](Console& console) {
    return Select(console, message, options, page_size, default_index);
  });
}

base::Result<bool> Confirm(const std::string& message, bool default_yes) {
  return OnTerminal(false,
                    [&](Console& console) { return Confirm(console, message, default_yes); });
}

// The lambda may capture the arguments by reference because OnTerminal calls it before returning.
base::Result<std::string> Input(const std::string& message, const std::string& default_value,
                                const Validator& validate) {
  return OnTerminal(
      false, [&](Console& console) { return Input(console, message, default_value, validate); });
}

base::Result<std::string> Password(const std::string& message) {
  return OnTerminal(false, [&](Console& console) { return Password(console, message); });
}

}  // namespace host::terminal
