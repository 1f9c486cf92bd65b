// Interactive questions on the terminal: single and multiple choice from a
// list, yes/no, free text and hidden text.
//
// The questions are drawn on standard output, as part of the command's
// conversation with the user; status lines stay on standard error. Every
// prompt fails at once when standard input is not a terminal. Ctrl-C ends a
// prompt with the interrupt error, Ctrl-D (or a hung-up terminal) with the
// end-of-input error; both are uncoded errors whose text is what the user
// sees. Once answered, a prompt leaves a single line with the question and
// the answer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/terminal/console.h"

namespace host::terminal {

// Window height when the caller gives 0.
inline constexpr size_t kDefaultPageSize = 7;

base::Error InterruptError();    // "interrupt"
base::Error EndOfInputError();   // "end of input"
base::Error NotTerminalError();  // "standard input is not a terminal"
base::Error NoOptionsError();    // "no options to choose from"
bool IsInterrupt(const base::Error& err);
bool IsEndOfInput(const base::Error& err);

// Checks a typed answer; a failure is shown and the question asked again.
using Validator = std::function<base::Error(const std::string& answer)>;
// Refuses an empty answer.
base::Error Required(const std::string& answer);

// The indices of the ticked options, in list order (possibly none). defaults
// are ticked at the start.
base::Result<std::vector<size_t>> MultiSelect(const std::string& message,
                                              const std::vector<std::string>& options,
                                              size_t page_size,
                                              const std::vector<size_t>& defaults = {});
// The index of the chosen option; the cursor starts on default_index.
base::Result<size_t> Select(const std::string& message, const std::vector<std::string>& options,
                            size_t page_size, size_t default_index = 0);
// y/yes or n/no in any case, then Enter; Enter alone takes the default, shown
// as "(Y/n)" or "(y/N)". Other answers are refused and asked again.
base::Result<bool> Confirm(const std::string& message, bool default_yes);
// A line of text; an empty line takes default_value (shown in brackets when
// not empty). validate may refuse the answer.
base::Result<std::string> Input(const std::string& message, const std::string& default_value = "",
                                const Validator& validate = nullptr);
// A line read without echo after message, written as given (no decoration).
base::Result<std::string> Password(const std::string& message);

// The same on a given console; tests drive these with scripted keys.
base::Result<std::vector<size_t>> MultiSelect(Console& console, const std::string& message,
                                              const std::vector<std::string>& options,
                                              size_t page_size,
                                              const std::vector<size_t>& defaults = {});
base::Result<size_t> Select(Console& console, const std::string& message,
                            const std::vector<std::string>& options, size_t page_size,
                            size_t default_index = 0);
base::Result<bool> Confirm(Console& console, const std::string& message, bool default_yes);
base::Result<std::string> Input(Console& console, const std::string& message,
                                const std::string& default_value = "",
                                const Validator& validate = nullptr);
base::Result<std::string> Password(Console& console, const std::string& message);

}  // namespace host::terminal
