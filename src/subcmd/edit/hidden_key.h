// Reading a secret key from the terminal without echo.
#pragma once

#include <string>

#include "base/error.h"
#include "host/terminal/console.h"

namespace subcmd::edit {

// Writes prompt, then reads a line without echo into key (wiped first):
// Backspace removes a character, Ctrl-U the whole line, Enter ends it.
// Ctrl-C fails with host::terminal::InterruptError(), Ctrl-D and the end of
// input with other uncoded errors. A key holding a control character or an
// escape sequence (an arrow or function key), or one that is not valid UTF-8,
// is read to its Enter (so that nothing typed after it reaches the shell) and
// refused with an invalid-argument error (code 3) that shows no key text;
// Ctrl-U starts the line afresh. The refusals are the only coded errors. Only one
// copy of the key exists at any time: the buffer never reallocates while
// holding key bytes.
base::Error ReadHiddenKey(host::terminal::Console& console, const std::string& prompt,
                          std::string& key);

// The same on the process's terminal, which is restored afterwards (also
// when the process is signalled meanwhile).
base::Error ReadHiddenKeyFromTerminal(const std::string& prompt, std::string& key);

}  // namespace subcmd::edit
