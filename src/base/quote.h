// Texts in double quotes with escapes, as error messages show the user's
// input: "\n", "\t", \xNN for invalid UTF-8 and other control bytes, \uNNNN
// for C1 controls and bidirectional embeddings, overrides and isolates.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string Quote(std::string_view text);

// Text from elsewhere (the daemon, host files) made safe to write to a
// terminal: the characters Quote escapes because they could move the cursor,
// recolour or reorder what is shown are escaped the same way; everything
// else, quotes and backslashes included, stays as it is. With
// keep_line_feeds a line feed stays too (for layouts that split at it).
std::string EscapeControls(std::string_view text, bool keep_line_feeds = false);

}  // namespace base
