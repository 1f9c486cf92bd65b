// The Windows console for the prompts: input without line editing, echo or
// Ctrl-C processing, with the virtual-terminal sequences the key decoder
// reads (arrows as ESC [ A ...), and output that interprets the same
// sequences the frames are drawn with. Both modes and code pages come back
// when the object goes.
#include "host/terminal/console.h"

#include <io.h>
#include <windows.h>

#include <string>

#include "host/terminal/prompt.h"
#include "host/win/account.h"

namespace host::terminal {
namespace {

constexpr char kHideCursor[] = "\33[?25l";
constexpr char kShowCursor[] = "\33[?25h";

HANDLE In() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(Out(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) {
      return;  // nowhere to draw; the answer still counts
    }
    text.remove_prefix(n);
  }
}

// The visible window; all zero when standard output is no console.
SMALL_RECT Window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(Out(), &info)) return SMALL_RECT{0, 0, -1, -1};
  return info.srWindow;
}

// The cells from first to last, both included; none when last is before first.
size_t Span(SHORT first, SHORT last) {
  const int cells = last - first + 1;
  return cells > 0 ? static_cast<size_t>(cells) : 0;
}

}  // namespace

struct TtyConsole::SavedMode {
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  bool out_console = false;
  UINT in_cp = 0;
  UINT out_cp = 0;
};

base::Result<std::unique_ptr<TtyConsole>> TtyConsole::Open(bool hide_cursor) {
  auto saved = std::make_unique<SavedMode>();
  if (!GetConsoleMode(In(), &saved->in_mode)) return NotTerminalError();
  saved->out_console = GetConsoleMode(Out(), &saved->out_mode) != FALSE;
  saved->in_cp = GetConsoleCP();
  saved->out_cp = GetConsoleOutputCP();
  // Keys one by one, unechoed, Ctrl-C as a byte, arrows as sequences.
  if (!SetConsoleMode(In(), ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    return base::Error::Plain("cannot set the console mode: " + win::ErrorText(GetLastError()));
  }
  if (saved->out_console) {
    SetConsoleMode(Out(),
                   saved->out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  std::unique_ptr<TtyConsole> console(
      new TtyConsole(_fileno(stdin), _fileno(stdout), std::move(saved), hide_cursor));
  if (hide_cursor) WriteAll(kHideCursor);
  return console;
}

TtyConsole::TtyConsole(int in_fd, int out_fd, std::unique_ptr<SavedMode> saved, bool hide_cursor)
    : in_fd_(in_fd), out_fd_(out_fd), saved_(std::move(saved)), hide_cursor_(hide_cursor) {}

TtyConsole::~TtyConsole() {
  if (hide_cursor_) WriteAll(kShowCursor);
  SetConsoleMode(In(), saved_->in_mode);
  if (saved_->out_console) SetConsoleMode(Out(), saved_->out_mode);
  SetConsoleCP(saved_->in_cp);
  SetConsoleOutputCP(saved_->out_cp);
}

base::Result<int> TtyConsole::ReadByte(int timeout_ms) {
  for (;;) {
    const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (WaitForSingleObject(In(), wait) == WAIT_TIMEOUT) return kTimedOut;
    // Only key presses carry bytes; focus, mouse and size events are dropped
    // so that the read below never waits on them.
    INPUT_RECORD record;
    DWORD events = 0;
    if (!PeekConsoleInputW(In(), &record, 1, &events)) {
      return base::Error::Plain("cannot read the console: " + win::ErrorText(GetLastError()));
    }
    if (events == 1 && (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown ||
                        record.Event.KeyEvent.uChar.UnicodeChar == 0)) {
      ReadConsoleInputW(In(), &record, 1, &events);
      continue;
    }
    unsigned char byte = 0;
    DWORD n = 0;
    if (!ReadFile(In(), &byte, 1, &n, nullptr)) {
      return base::Error::Plain("cannot read the console: " + win::ErrorText(GetLastError()));
    }
    if (n == 0) return EndOfInputError();
    return static_cast<int>(byte);
  }
}

void TtyConsole::Write(std::string_view text) { WriteAll(text); }

size_t TtyConsole::Columns() {
  const SMALL_RECT w = Window();
  return Span(w.Left, w.Right);
}

size_t TtyConsole::Rows() {
  const SMALL_RECT w = Window();
  return Span(w.Top, w.Bottom);
}

}  // namespace host::terminal
