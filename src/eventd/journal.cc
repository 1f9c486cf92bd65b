#include "eventd/journal.h"

#include <unistd.h>

#include <string>

#include "base/io.h"

namespace eventd {

void Journal(Severity severity, std::string_view text) {
  // A person at a terminal (kavro-eventd --test) reads the lines bare.
  static const bool prefixed = !isatty(STDERR_FILENO);
  std::string out;
  size_t pos = 0;
  do {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    if (prefixed) out += JournalPrefix(severity);
    out += line + "\n";
    pos = end + 1;
  } while (pos < text.size());
  // One write: lines of a notification stay together.
  (void)base::WriteAll(STDERR_FILENO, out);
}

}  // namespace eventd
