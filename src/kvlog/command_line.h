// The command line as the log records it: the words joined by blanks, with
// control characters escaped and whatever may carry key material masked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvlog {

// Shown in place of a masked word.
inline constexpr std::string_view kMaskedWord = "****";

// argv joined by blanks, each word with its control characters escaped as
// the terminal output escapes them (so the entry stays one line). Every word after the "sed" of
// `edit config sed` (verb and noun also by their aliases) is masked: a key typed there by mistake
// must not reach the log. Found by the words alone, before any parsing, so a line the parser would
// refuse is masked all the same.
std::string LoggedCommandLine(const std::vector<std::string_view>& argv);

}  // namespace kvlog
