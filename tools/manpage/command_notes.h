// What a command's man page says beyond its --help: what it does on the host
// besides asking the daemon, the behaviours that surprise but are intended,
// the files it touches, examples that work on a freshly installed system and
// the related commands. One notes file per command in docs/man, named like
// its page (create-physical_drive.md, version.md); shared.md holds the
// sentences several of them share, written in a file as {{name}}.
//
// A notes file is a small Markdown document:
//
//   # kavroctl create physical_drive
//   ## Description     paragraphs, split at empty lines (required)
//   ## Notes           paragraphs (optional)
//   ## Exit status     paragraphs (optional)
//   ## Files           "- `PATH`: what the command does with it" items (optional)
//   ## Examples        one ```sh block (required)
//   ## See also        "- create drive_group" items: command paths (required)
//
// The lines of a paragraph or an item are joined by blanks.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

class NotesDir {
 public:
  explicit NotesDir(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Reads shared.md; false with *error set when it cannot be read.
  bool LoadShared(std::string* error);

  // The notes of the command at path ("create physical_drive", "version");
  // nothing, with *error naming the file and the fault, when its file is
  // missing or malformed.
  std::optional<CommandNotes> For(const std::string& path, std::string* error);

  // Files of the folder that no command read (a command renamed or gone).
  std::vector<std::string> Unread() const;

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::string> shared_;
  std::set<std::string> read_;
};

}  // namespace manpage
