/*
 * Runs each prompt as a loop that draws a frame, reads a key and applies it to a model. RunList
 * serves MultiSelect and Select; RunLine serves Confirm, Input and Password, which hand it their
 * own check and summary. The overloads without a Console open the real terminal through OnTerminal
 * and call their counterparts that take one. Each run has its own Painter and KeyDecoder, and
 * every way out of a loop passes through Painter::Finish, so later output starts on a fresh line.
 */
#include "host/terminal/prompt.h"

#include <algorithm>
#include <optional>

#include "host/terminal/keys.h"
#include "host/terminal/model.h"
#include "host/terminal/render.h"

namespace host::terminal {
namespace {

// These texts are both what the user sees and how IsInterrupt and IsEndOfInput recognise the
// errors, so the makers and the tests must share them.
constexpr char kInterruptText[] = "interrupt";
constexpr char kEndOfInputText[] = "end of input";

// How long the rest of an escape sequence may take before a lone ESC is
// taken as the Escape key. Sequences normally arrive in one burst.
constexpr int kEscapeWaitMs = 50;

// Waits without limit between keys, but only kEscapeWaitMs while the decoder holds an incomplete
// sequence. After a lone ESC the next read times out and Flush yields kEscape. A byte that
// completes no key just goes round the loop again.
kv::Result<Key> NextKey(Console& console, KeyDecoder& decoder) {
  for (;;) {
    kv::Result<int> byte = console.ReadByte(decoder.Pending() ? kEscapeWaitMs : -1);
    if (!byte.Ok()) return byte.Err();
    std::optional<Key> key = *byte == Console::kTimedOut
                                 ? decoder.Flush()
                                 : decoder.Feed(static_cast<unsigned char>(*byte));
    if (key) return std::move(*key);
  }
}

// Meant for kInterrupt and kEndOfInput only; any other step would come out as the end of input.
kv::Error StepError(Step step) {
  return step == Step::kInterrupt ? InterruptError() : EndOfInputError();
}

// Rows of the list window: what the caller asked for, but no more than the
// options and no more than fit the terminal with the question and help lines
// (a frame taller than the screen could not be drawn over).
size_t EffectivePage(size_t page_size, size_t count, size_t rows) {
  size_t page = page_size == 0 ? kDefaultPageSize : page_size;
  page = std::min(page, count);
  // Asked for 10 rows of 20 options on a terminal of 8 rows, the window gets 6, leaving one each
  // for question and help. A height of 0 means unknown, and below 3 the subtraction would wrap or
  // leave no row, so the limit is skipped.
  if (rows >= 3) page = std::min(page, rows - 2);
  return std::max<size_t>(page, 1);
}

// Works on its own copy of the model and returns it once accepted, so that the caller can read
// Chosen or Cursor from the final state.
kv::Result<ListModel> RunList(Console& console, const std::string& message,
                              const std::vector<std::string>& options, bool multi, ListModel model,
                              size_t page_size) {
  Painter painter;
  KeyDecoder decoder;
  for (;;) {
    // Worked out again for every frame because the terminal may have changed size. The same value
    // goes to Apply, so the paging keys move by the height just shown.
    const size_t page = EffectivePage(page_size, options.size(), console.Rows());
    console.Write(
        painter.Draw(RenderListFrame(message, options, multi, model, page, console.Columns())));
    kv::Result<Key> key = NextKey(console, decoder);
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
      // A prompt broken off leaves its question without an answer.
      console.Write(painter.Finish({QuestionLine(message)}));
      return StepError(step);
    }
  }
}

// check returns why a line is refused, or "" to accept it; the summary is
// the line left behind for an accepted one.
using LineCheck = std::function<std::string(const std::string& text)>;
using LineSummary = std::function<std::string(const std::string& text)>;

// prompt is drawn in front of the typed text, while question is the line left behind when the
// prompt is broken off. With echo off the frame shows nothing of the text, not even its length.
// check may be null, which accepts any line; summary is called untested and must be set.
kv::Result<std::string> RunLine(Console& console, const std::string& prompt, bool echo,
                                const std::string& question, const LineCheck& check,
                                const LineSummary& summary) {
  Painter painter;
  KeyDecoder decoder;
  LineModel line;
  std::string complaint;
  for (;;) {
    console.Write(painter.Draw(
        RenderLineFrame(prompt, echo ? line.Text() : "", complaint, console.Columns())));
    kv::Result<Key> key = NextKey(console, decoder);
    // After a failed read there is no key to apply. The kContinue only fills the variable, as the
    // next condition looks at the failure first.
    const Step step = key.Ok() ? line.Apply(*key) : Step::kContinue;
    if (!key.Ok() || step == Step::kInterrupt || step == Step::kEndOfInput) {
      console.Write(painter.Finish({question}));
      return key.Ok() ? StepError(step) : key.Err();
    }
    if (step != Step::kAccept) continue;
    // A complaint stays above the input line while the user types again, until the next Enter
    // replaces or clears it.
    complaint = check ? check(line.Text()) : "";
    if (complaint.empty()) {
      console.Write(painter.Finish({summary(line.Text())}));
      return line.Text();
    }
    line = LineModel();  // asked again from scratch
  }
}

// The failure to open is returned through fn's own result type, so that type must be constructible
// from a kv::Error.
template <class Fn>
auto OnTerminal(bool hide_cursor, Fn fn) -> decltype(fn(std::declval<Console&>())) {
  kv::Result<std::unique_ptr<TtyConsole>> console = TtyConsole::Open(hide_cursor);
  if (!console.Ok()) return console.Err();
  return fn(**console);  // the console restores the terminal as it goes
}

}  // namespace

kv::Error InterruptError() { return kv::Error::Plain(kInterruptText); }
kv::Error EndOfInputError() { return kv::Error::Plain(kEndOfInputText); }
kv::Error NotTerminalError() { return kv::Error::Plain("standard input is not a terminal"); }
kv::Error NoOptionsError() { return kv::Error::Plain("no options to choose from"); }

// Goes by the text, so any uncoded error with exactly this message counts, while one that carries
// a code does not.
bool IsInterrupt(const kv::Error& err) {
  return err.Failed() && !err.HasCode() && err.Message() == kInterruptText;
}

bool IsEndOfInput(const kv::Error& err) {
  return err.Failed() && !err.HasCode() && err.Message() == kEndOfInputText;
}

// Used as the validator of Input, this sees the answer with the default already filled in, so
// Enter alone passes when there is a default.
kv::Error Required(const std::string& answer) {
  if (answer.empty()) return kv::Error::Plain("a value is required");
  return {};
}

kv::Result<std::vector<size_t>> MultiSelect(Console& console, const std::string& message,
                                            const std::vector<std::string>& options,
                                            size_t page_size, const std::vector<size_t>& defaults) {
  if (options.empty()) return NoOptionsError();
  ListModel model(options.size(), true);
  for (size_t index : defaults) {
    // Checked here because Tick indexes without a check. The error comes before anything is drawn;
    // an index given twice merely ticks the same option again.
    if (index >= options.size()) {
      return kv::Error::Plain("default option " + std::to_string(index) + " out of range");
    }
    model.Tick(index);
  }
  kv::Result<ListModel> done = RunList(console, message, options, true, model, page_size);
  if (!done.Ok()) return done.Err();
  return done->Chosen();
}

kv::Result<size_t> Select(Console& console, const std::string& message,
                          const std::vector<std::string>& options, size_t page_size,
                          size_t default_index) {
  if (options.empty()) return NoOptionsError();
  // A default_index past the end is not an error here: ListModel moves it to the last option.
  ListModel model(options.size(), false, default_index);
  kv::Result<ListModel> done = RunList(console, message, options, false, model, page_size);
  if (!done.Ok()) return done.Err();
  return done->Cursor();
}

kv::Result<bool> Confirm(Console& console, const std::string& message, bool default_yes) {
  const std::string question = QuestionLine(message);
  // Accepts exactly the lines ParseYesNo can answer. The summary and the final return dereference
  // its result without a test and rely on this.
  auto check = [&](const std::string& text) -> std::string {
    if (ParseYesNo(text, default_yes)) return "";
    return "\"" + text + "\" is not an answer, please type y or n";
  };
  auto summary = [&](const std::string& text) {
    return question + (*ParseYesNo(text, default_yes) ? " Yes" : " No");
  };
  kv::Result<std::string> text = RunLine(console, question + (default_yes ? " (Y/n) " : " (y/N) "),
                                         true, question, check, summary);
  if (!text.Ok()) return text.Err();
  return *ParseYesNo(*text, default_yes);
}

kv::Result<std::string> Input(Console& console, const std::string& message,
                              const std::string& default_value, const Validator& validate) {
  const std::string question = QuestionLine(message);
  // Fills in the default for the validator, the summary and the result alike, so what is checked
  // is what the caller gets.
  auto answer = [&](const std::string& text) { return text.empty() ? default_value : text; };
  auto check = [&](const std::string& text) -> std::string {
    if (!validate) return "";
    kv::Error err = validate(answer(text));
    if (!err) return "";
    // An empty message needs a replacement, because RunLine takes an empty complaint as
    // acceptance.
    return err.Message().empty() ? "invalid answer" : err.Message();
  };
  auto summary = [&](const std::string& text) { return question + " " + Printable(answer(text)); };
  std::string prompt = question + " ";
  if (!default_value.empty()) prompt += "(" + default_value + ") ";
  kv::Result<std::string> text = RunLine(console, prompt, true, question, check, summary);
  if (!text.Ok()) return text.Err();
  return answer(*text);
}

// The summary ignores the typed text, so the password is not drawn even after Enter. With no
// check, an empty line is accepted.
kv::Result<std::string> Password(Console& console, const std::string& message) {
  auto summary = [&](const std::string&) { return Printable(message); };
  return RunLine(console, message, false, Printable(message), nullptr, summary);
}

kv::Result<std::vector<size_t>> MultiSelect(const std::string& message,
                                            const std::vector<std::string>& options,
                                            size_t page_size, const std::vector<size_t>& defaults) {
  // Tested before the terminal is opened, so an empty list gives this error even when standard
  // input is not a terminal.
  if (options.empty()) return NoOptionsError();
  return OnTerminal(true, [&](Console& console) {
    return MultiSelect(console, message, options, page_size, defaults);
  });
}

kv::Result<size_t> Select(const std::string& message, const std::vector<std::string>& options,
                          size_t page_size, size_t default_index) {
  if (options.empty()) return NoOptionsError();
  return OnTerminal(true, [&](Console& console) {
    return Select(console, message, options, page_size, default_index);
  });
}

kv::Result<bool> Confirm(const std::string& message, bool default_yes) {
  // Line prompts keep the cursor, which shows where typing goes; the list prompts hide it, as "> "
  // marks their current row.
  return OnTerminal(false,
                    [&](Console& console) { return Confirm(console, message, default_yes); });
}

kv::Result<std::string> Input(const std::string& message, const std::string& default_value,
                              const Validator& validate) {
  return OnTerminal(
      false, [&](Console& console) { return Input(console, message, default_value, validate); });
}

kv::Result<std::string> Password(const std::string& message) {
  return OnTerminal(false, [&](Console& console) { return Password(console, message); });
}

}  // namespace host::terminal
