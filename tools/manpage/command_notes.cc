/*
 * Reads the notes files of one folder into CommandNotes and keeps track of which files were used.
 * LoadShared has to run first, since For replaces {{name}} from the map it fills. For cuts a file
 * at its headings, treats each body by the kind of its section and gives up at the first fault.
 * Both record the files they could open, and Unread lists the rest, so its answer means something
 * only after every command has been looked up.
 */
#include "command_notes.h"

#include <fstream>
#include <sstream>

namespace manpage {
namespace fs = std::filesystem;
namespace {

const char* const kSharedFile = "shared.md";

bool ReadLines(const fs::path& file, std::vector<std::string>* lines) {
  std::ifstream in(file);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return true;
}

// The lines under each "## " heading, keyed by the heading; the lines before
// the first one under "".
std::vector<std::pair<std::string, std::vector<std::string>>> Sections(
    const std::vector<std::string>& lines) {
  // Starting with the unnamed section means back() is valid even before a heading was seen. A
  // repeated heading gets an entry of its own, which lets For detect it.
  std::vector<std::pair<std::string, std::vector<std::string>>> sections{{"", {}}};
  for (const std::string& line : lines) {
    if (line.starts_with("## ")) {
      sections.emplace_back(line.substr(3), std::vector<std::string>{});
    } else {
      sections.back().second.push_back(line);
    }
  }
  return sections;
}

// Paragraphs of lines joined by blanks, separated by an empty line each.
std::string Prose(const std::vector<std::string>& lines) {
  std::string out;
  // True while the previous line belongs to a paragraph: "a", "b", "", "c" gives "a b", an empty
  // line, then "c". Several empty lines in a row still make one break.
  bool open = false;
  for (const std::string& line : lines) {
    if (line.empty()) {
      open = false;
      continue;
    }
    if (!out.empty()) out += open ? " " : "\n\n";
    out += line;
    open = true;
  }
  return out;
}

// "- " items; an indented line continues the item above.
bool Items(const std::vector<std::string>& lines, std::vector<std::string>* items) {
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line.starts_with("- ")) {
      items->push_back(line.substr(2));
    } else if (line.starts_with(" ") && !items->empty()) {
      items->back() += ' ';
      items->back() += line.substr(line.find_first_not_of(' '));
    } else {
      // Also reached by an indented line with no item above it. Items found before the fault stay
      // in the output.
      return false;
    }
  }
  return true;
}

}  // namespace

bool NotesDir::LoadShared(std::string* error) {
  std::vector<std::string> lines;
  if (!ReadLines(dir_ / kSharedFile, &lines)) {
    *error = (dir_ / kSharedFile).string() + ": cannot be read";
    return false;
  }
  // Recorded so that Unread does not report shared.md as a file without a command.
  read_.insert(kSharedFile);
  for (const auto& [name, body] : Sections(lines))
    if (!name.empty()) shared_[name] = Prose(body);
  return true;
}

std::optional<CommandNotes> NotesDir::For(const std::string& path, std::string* error) {
  // Only blanks change: "create physical_drive" is looked up as create-physical_drive.md.
  std::string name = path;
  for (char& c : name)
    if (c == ' ') c = '-';
  name += ".md";
  const fs::path file = dir_ / name;
  auto fail = [&](const std::string& what) {
    *error = "no notes for \"" + path + "\": " + file.string() + " " + what;
    return std::nullopt;
  };
  std::vector<std::string> lines;
  if (!ReadLines(file, &lines)) return fail("cannot be read");
  read_.insert(name);

  // {{name}} stands for a sentence of shared.md.
  std::string unknown;
  auto expand = [&](std::string text) {
    for (size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at)) {
      const size_t end = text.find("}}", at);
      // Without closing braces the key is the rest of the text, so the error shows where the open
      // name begins.
      const std::string key = text.substr(at + 2, end == std::string::npos ? end : end - at - 2);
      auto it = shared_.find(key);
      if (end == std::string::npos || it == shared_.end()) {
        unknown = key;
        return text;
      }
      text.replace(at, end + 2 - at, it->second);
      // Continues behind the inserted sentence, so braces inside a shared sentence are not
      // expanded and a sentence naming itself cannot loop forever.
      at += it->second.size();
    }
    return text;
  };

  CommandNotes notes;
  std::set<std::string> seen;
  for (const auto& [heading, body] : Sections(lines)) {
    if (!seen.insert(heading).second) return fail("has two sections \"" + heading + "\"");
    if (heading.empty()) {
      // All lines ahead of the first heading are joined, so text besides the title fails here as
      // well.
      if (Prose(body) != "# kavroctl " + path)
        return fail("does not begin with # kavroctl " + path);
    } else if (heading == "Description") {
      notes.description = expand(Prose(body));
    } else if (heading == "Notes") {
      notes.notes = expand(Prose(body));
    } else if (heading == "Exit status") {
      notes.exit_status = expand(Prose(body));
    } else if (heading == "Files") {
      std::vector<std::string> items;
      if (!Items(body, &items)) return fail("has a line in Files that is no \"- \" item");
      for (const std::string& item : items) {
        // For "`/a`: b" the closing quote is found at 3, which gives the path "/a" and, from
        // position 6, the text "b". The search starts at 1 to pass the opening quote.
        const size_t close = item.find("`: ", 1);
        if (!item.starts_with('`') || close == std::string::npos)
          return fail("has a file item not of the form - `PATH`: what");
        notes.files.emplace_back(item.substr(1, close - 1), item.substr(close + 3));
      }
    } else if (heading == "Examples") {
      std::vector<std::string> code;
      // Together they allow one block: after it has closed, a second opening fence counts as text
      // outside.
      bool open = false, closed = false;
      for (const std::string& line : body) {
        if (!open && !closed && line == "```sh") {
          open = true;
        } else if (open && line == "```") {
          open = false;
          closed = true;
        } else if (open) {
          notes.examples += line + "\n";
        } else if (!line.empty()) {
          return fail("has text outside the ```sh block of Examples");
        }
      }
      if (!closed) return fail("has no closed ```sh block under Examples");
    } else if (heading == "See also") {
      if (!Items(body, &notes.see_also)) return fail("has a line in See also that is no item");
    } else {
      return fail("has an unknown section \"" + heading + "\"");
    }
  }
  // Checked after the loop, so a malformed section is reported ahead of an unknown name.
  if (!unknown.empty()) return fail("names {{" + unknown + "}}, which shared.md does not hold");
  for (const char* required : {"Description", "Examples", "See also"})
    if (!seen.count(required)) return fail(std::string("has no section \"") + required + "\"");
  return notes;
}

std::vector<std::string> NotesDir::Unread() const {
  std::vector<std::string> unread;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields no entries instead of an exception, so
  // the result is then empty.
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!read_.count(name)) unread.push_back(name);
  }
  return unread;
}

}  // namespace manpage
