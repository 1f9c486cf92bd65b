// Where prompts read keys and draw: the real terminal, or a scripted one in
// tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace host::terminal {

class Console {
 public:
  static constexpr int kTimedOut = -1;

  virtual ~Console() = default;
  // The next input byte, or kTimedOut when none came within timeout_ms
  // (negative: wait for ever). Fails at the end of input.
  virtual base::Result<int> ReadByte(int timeout_ms) = 0;
  virtual void Write(std::string_view text) = 0;
  // The terminal's size; 0 when unknown.
  virtual size_t Columns() = 0;
  virtual size_t Rows() = 0;
};

// Standard input in raw mode, drawing on standard output (where the commands'
// questions belong; their status lines go to standard error). The previous
// mode comes back when the object goes, and also when the process is ended by
// SIGTERM, SIGHUP or SIGQUIT meanwhile.
class TtyConsole : public Console {
 public:
  // Fails at once when standard input is not a terminal.
  static base::Result<std::unique_ptr<TtyConsole>> Open(bool hide_cursor);
  ~TtyConsole() override;
  TtyConsole(const TtyConsole&) = delete;
  TtyConsole& operator=(const TtyConsole&) = delete;

  base::Result<int> ReadByte(int timeout_ms) override;
  void Write(std::string_view text) override;
  size_t Columns() override;
  size_t Rows() override;

 private:
  struct SavedMode;  // the terminal's mode before Open, as the platform keeps it
  TtyConsole(int in_fd, int out_fd, std::unique_ptr<SavedMode> saved, bool hide_cursor);

  int in_fd_;
  int out_fd_;
  std::unique_ptr<SavedMode> saved_;
  bool hide_cursor_;
};

}  // namespace host::terminal
