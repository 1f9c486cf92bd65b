#include "host/terminal/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "base/io.h"
#include "host/terminal/prompt.h"

namespace host::terminal {
namespace {

constexpr char kHideCursor[] = "\33[?25l";
constexpr char kShowCursor[] = "\33[?25h";
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// What a fatal signal needs to put the terminal back; only one prompt is open
// at a time.
struct SignalRestore {
  int fd = -1;
  termios saved{};
  bool show_cursor = false;
  int out_fd = -1;
  struct sigaction previous[std::size(kFatalSignals)]{};
};
SignalRestore g_restore;

// A failed write leaves nowhere to draw; the answer still counts.
void Draw(int fd, std::string_view text) { (void)base::WriteAll(fd, text); }

void OnFatalSignal(int sig) {
  // Only async-signal-safe calls here.
  ::tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
  if (g_restore.show_cursor) {
    ssize_t ignored = ::write(g_restore.out_fd, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_restore.previous[i], nullptr);
  }
  ::raise(sig);  // delivered with the previous disposition once we return
}

void InstallSignalRestore(int fd, const termios& saved, bool show_cursor, int out_fd) {
  g_restore.fd = fd;
  g_restore.saved = saved;
  g_restore.show_cursor = show_cursor;
  g_restore.out_fd = out_fd;
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &action, &g_restore.previous[i]);
  }
}

void RemoveSignalRestore() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &g_restore.previous[i], nullptr);
  }
}

winsize WindowSize(int out_fd, int in_fd) {
  winsize ws{};
  if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws;
  ws = {};
  ::ioctl(in_fd, TIOCGWINSZ, &ws);
  return ws;
}

}  // namespace

struct TtyConsole::SavedMode {
  termios mode;
};

base::Result<std::unique_ptr<TtyConsole>> TtyConsole::Open(bool hide_cursor) {
  const int in_fd = STDIN_FILENO;
  if (!::isatty(in_fd)) return NotTerminalError();
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) {
    return base::Error::Plain(std::string("cannot read the terminal mode: ") +
                              std::strerror(errno));
  }
  termios raw = saved;
  // Keys arrive one by one and unechoed; Ctrl-C and Ctrl-Z arrive as bytes
  // instead of signals, so the prompt can answer them and restore the mode.
  // Output processing stays, so "\n" still starts a new line.
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Not TCSAFLUSH: keys typed ahead belong to this prompt.
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    return base::Error::Plain(std::string("cannot set the terminal mode: ") + std::strerror(errno));
  }
  std::unique_ptr<TtyConsole> console(new TtyConsole(
      in_fd, STDOUT_FILENO, std::make_unique<SavedMode>(SavedMode{saved}), hide_cursor));
  InstallSignalRestore(in_fd, saved, hide_cursor, STDOUT_FILENO);
  if (hide_cursor) Draw(STDOUT_FILENO, kHideCursor);
  return console;
}

TtyConsole::TtyConsole(int in_fd, int out_fd, std::unique_ptr<SavedMode> saved, bool hide_cursor)
    : in_fd_(in_fd), out_fd_(out_fd), saved_(std::move(saved)), hide_cursor_(hide_cursor) {}

TtyConsole::~TtyConsole() {
  if (hide_cursor_) Draw(out_fd_, kShowCursor);
  ::tcsetattr(in_fd_, TCSANOW, &saved_->mode);
  RemoveSignalRestore();
}

base::Result<int> TtyConsole::ReadByte(int timeout_ms) {
  for (;;) {
    pollfd pfd{in_fd_, POLLIN, 0};
    // An interrupted wait (e.g. SIGWINCH; the size is read per frame) starts
    // over with the whole timeout, as it always has.
    const int ready = base::RetryOnInterrupt([&] { return ::poll(&pfd, 1, timeout_ms); });
    if (ready == 0) return kTimedOut;
    unsigned char byte;
    const ssize_t n = base::RetryOnInterrupt([&] { return ::read(in_fd_, &byte, 1); });
    if (n == 1) return static_cast<int>(byte);
    if (n < 0 && errno == EAGAIN) continue;
    if (n == 0 || errno == EIO) return EndOfInputError();  // hung up
    return base::Error::Plain(std::string("cannot read the terminal: ") + std::strerror(errno));
  }
}

void TtyConsole::Write(std::string_view text) { Draw(out_fd_, text); }

size_t TtyConsole::Columns() { return WindowSize(out_fd_, in_fd_).ws_col; }

size_t TtyConsole::Rows() { return WindowSize(out_fd_, in_fd_).ws_row; }

}  // namespace host::terminal
