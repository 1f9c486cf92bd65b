// What a command's man page says beyond its --help: what it does on the host
// besides asking the daemon, the behaviours that surprise but are intended,
// the files it touches, examples that work on a freshly installed system and
// the related commands. One entry per command, keyed by its path.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace manpage {

struct CommandNotes {
  // Paragraphs (split at empty lines) following the long help.
  std::string description;
  // Intended behaviours a reader may take for faults; empty when none.
  std::string notes;
  // Lines added ahead of the common exit status table; empty when none.
  std::string exit_status;
  // Host paths the command touches (under KAVRO_HOST_ROOT when set), with
  // what it does with each. The client log is added to every page.
  std::vector<std::pair<std::string, std::string>> files;
  // Shell lines that work in order on a fresh system: the daemon running,
  // NVMe drives present and nothing created yet. Lines starting with "#" are
  // comments.
  std::string examples;
  // Related commands, as their command paths ("create drive_group").
  std::vector<std::string> see_also;
};

// The notes of the command at path ("create physical_drive", "version"), or
// nullptr when there are none.
const CommandNotes* NotesFor(const std::string& path);

}  // namespace manpage
