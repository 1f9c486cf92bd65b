// Writes the man pages of kavroctl from the command tree the client itself
// builds, so the pages cannot drift from --help: kavroctl(1) and one page per
// command (kavroctl-<verb>-<noun>(1), kavroctl-version(1), ...). The meaning of
// each JSON key comes from the command's schema in docs/json.
//
// Each command page adds what --help leaves out, from the command's notes
// file in NOTES_DIR (docs/man, see command_notes.h): what the command does on
// the host, intended oddities, files, examples that work on a fresh system
// and related commands. A command without notes fails the generator, naming
// the command, so a new command cannot ship with a thin page; so does a notes
// file that no command reads.
//
// Usage: kavro_manpage OUT_DIR SCHEMA_DIR NOTES_DIR VERSION DATE (YYYY-MM-DD)
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/root.h"
#include "cli/command.h"
#include "cli/flag.h"
#include "command_notes.h"

namespace fs = std::filesystem;
// Ordered, so keys are listed in the order the records print them.
using json = nlohmann::ordered_json;

namespace {

// Roff-safe text: backslashes and hyphens escaped, and a control character
// at the start of a line neutralised.
std::string Esc(const std::string& text) {
  // Roff markup such as \fB has to be added outside this call, because a backslash passed in comes
  // out as the printable \e. The text ".a-b" becomes "\&.a\-b".
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // The zero-width \& stops roff from reading the line as a request and dropping it. Each call
    // starts as if at the start of a line, so a path such as ".conf" placed after markup also gets
    // the prefix, which prints nothing.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    // Set after the character is handled, so each line of a multi-line text gets the check, not
    // just the first.
    line_start = c == '\n';
  }
  return out;
}

// Preformatted text (usage lines, examples): kept as is, with the common
// indentation moved into the page's own indent.
std::string Verbatim(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // npos is the largest size_t, so the first line with content sets the indent and later ones can
  // only lower it. Lines indented by 2 and 4 blanks come out with 0 and 2.
  size_t indent = std::string::npos;
  while (std::getline(in, line)) {
    lines.push_back(line);
    size_t first = line.find_first_not_of(' ');
    // Lines of blanks alone don't count here; a short one would otherwise pull the common indent
    // down to less than the real text has.
    if (first != std::string::npos) indent = std::min(indent, first);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out = ".RS 4\n.nf\n";
  for (const std::string& l : lines) {
    // The blank-line test also guards substr: a line of blanks may be shorter than the indent, and
    // in a text without content the indent is still npos, which would throw. A line with content
    // is at least as long as the indent.
    out += l.find_first_not_of(' ') == std::string::npos ? ".sp\n" : Esc(l.substr(indent)) + "\n";
  }
  return out + ".fi\n.RE\n";
}

// Running text: paragraphs split at empty lines.
std::string Paragraphs(const std::string& text) {
  // Empty text gives an empty result without a stray .PP, so callers can append optional notes
  // unconditionally. Lines within a paragraph stay separate in the source, and roff refills them.
  std::string out;
  std::istringstream in(text);
  std::string line;
  bool open = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      // Closing the paragraph here and emitting .PP only at the next text line makes several empty
      // lines in a row count as one break, and leaves no .PP at the end.
      open = false;
      continue;
    }
    if (!open) out += ".PP\n";
    open = true;
    out += Esc(line) + "\n";
  }
  return out;
}

// Replaces blanks only, so underscores in nouns survive: "create drive_group" becomes
// "create-drive_group".
std::string Dashed(std::string words) {
  for (char& c : words)
    if (c == ' ') c = '-';
  return words;
}

// Gives the file name, the title and the link text of a page. PageFor must build the same name
// from a notes key, or the SEE ALSO references would point to pages that do not exist.
std::string PageName(const cli::Command& cmd) { return Dashed(cmd.CommandPath()); }

// The command's words after "kavroctl": the key of its notes.
std::string NotesKey(const cli::Command& cmd) {
  const std::string path = cmd.CommandPath();
  // "kavroctl create drive_group" gives "create drive_group". A path without a blank is returned
  // whole, since npos + 1 wraps to 0.
  return path.substr(path.find(' ') + 1);
}

// man sets the header line as TITLE(1), the manual name centred, TITLE(1),
// and the footer as the source, the date centred, TITLE(1), all within 80
// columns. For long titles the centred fields are shortened or left out, and
// a long version is left out of the source, so that no two fields run into
// each other.
constexpr size_t kManWidth = 80;

// Each edge field must fit in its own half of the line beside half of the centred one, rounded up.
// For a centre of 23 that is 12 + 3 columns, leaving 25 for an edge; for a centre of 7 it is 4 +
// 3, leaving 33.
bool FitsCentred(size_t edge_left, size_t centre, size_t edge_right) {
  // Three blanks each side: two to set the fields apart, one for rounding.
  const size_t half = kManWidth / 2;
  return edge_left + (centre + 1) / 2 + 3 <= half && edge_right + (centre + 1) / 2 + 3 <= half;
}

std::string Header(const std::string& page, const std::string& version, const std::string& date) {
  std::string upper;
  for (char c : page) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t edge = upper.size() + 3;  // "TITLE(1)"
  std::string manual;
  for (std::string name : {"Vantrel Management Tool", "Vantrel"}) {
    if (FitsCentred(edge, name.size(), edge)) {
      manual = name;
      break;
    }
  }
  std::string source = "kavroctl " + version;
  if (source.size() + 2 + edge > kManWidth) source = "kavroctl";
  std::string out = ".TH \"" + Esc(upper) + R"(" "1" ")" + date + "\" \"" + Esc(source) + "\" \"" +
                    manual + "\"\n";
  // The date stays on the .TH line for every reader of the source (mandoc,
  // whatis, lintian). Where a long title leaves no room to centre it in
  // man's footer, groff is told to show it after the source instead (its
  // man macros keep the footer fields in these two strings; other
  // formatters ignore them).
  if (!FitsCentred(source.size(), date.size(), edge)) {
    // man's header and footer lines end two columns short of the width.
    std::string left = source + ", " + date;
    if (left.size() + 2 + edge > kManWidth - 2) left = "kavroctl, " + date;
    out += ".ds an-extra1\n.ds an-extra2 " + Esc(left) + "\n";
  }
  return out;
}

// A paragraph macro right after a section heading does nothing (the
// heading starts a paragraph) and lint tools flag it: such lines go.
std::string WithoutParagraphAfterHeading(const std::string& page) {
  std::string out;
  std::istringstream in(page);
  std::string line;
  bool after_heading = false;
  while (std::getline(in, line)) {
    if (after_heading && (line == ".PP" || line == ".LP" || line == ".P")) continue;
    after_heading = line.starts_with(".SH ") || line.starts_with(".SS ");
    out += line + "\n";
  }
  return out;
}

// Shared by the local, inherited and root flags. Hidden flags are left out, and an empty list
// gives an empty string, although the callers still print their section heading.
std::string FlagEntries(const std::vector<const cli::Flag*>& flags) {
  std::string out;
  for (const cli::Flag* f : flags) {
    if (f->hidden) continue;
    std::string head;
    // A zero shorthand means the flag has none. With one, the entry starts "-x, --name", otherwise
    // just "--name".
    if (f->shorthand) head += "\\fB\\-" + std::string(1, f->shorthand) + "\\fR, ";
    head += R"(\fB\-\-)" + Esc(f->name) + R"(\fR)";
    if (!f->TypeName().empty()) head += " \\fI" + Esc(f->TypeName()) + "\\fR";
    std::string text = f->usage;
    // Defaults that only say "off" or "nothing given" are not printed. Others are, including "0".
    if (!f->default_text.empty() && f->default_text != "false" && f->default_text != "[]")
      text += " (default " + f->default_text + ")";
    out += ".TP\n" + head + "\n" + Esc(text) + "\n";
  }
  return out;
}

// JSON keys of a schema: one entry per key path, with type and meaning.
class SchemaKeys {
 public:
  // Keeps a reference, not a copy, so the schema must outlive this object. JsonSection holds it in
  // a local variable for that reason.
  explicit SchemaKeys(const json& schema) : root_(schema) {}

  std::string Entries() {
    out_.clear();
    // Starts at the root's properties instead of at the root itself, so top-level keys appear
    // without a leading dot and the record as a whole gets no entry.
    for (const auto& [key, value] : root_.at("properties").items()) Walk(key, value);
    return out_;
  }

 private:
  // Follows one reference, using just the part after the last slash: "#/$defs/Drive" looks up
  // "Drive" in $defs. A name missing there throws, and main does not catch it, so the generator
  // stops. The result refers into the schema or to the argument itself; nothing is copied.
  const json& Resolve(const json& node) const {
    if (node.contains("$ref")) {
      std::string ref = node.at("$ref").get<std::string>();
      return root_.at("$defs").at(ref.substr(ref.rfind('/') + 1));
    }
    return node;
  }

  // A list of types is joined, so ["string", "null"] reads "string or null". A node that names no
  // type accepts anything and is shown as "any".
  static std::string TypeText(const json& node) {
    if (!node.contains("type")) return "any";
    if (node.at("type").is_string()) return node.at("type").get<std::string>();
    std::string out;
    for (const auto& t : node.at("type")) out += (out.empty() ? "" : " or ") + t.get<std::string>();
    return out;
  }

  // Adds the entry for one key, then those for the keys below it, so a parent is listed ahead of
  // its children. Walk and Descend call each other until no nested objects are left.
  void Walk(const std::string& path, const json& raw) {
    const json& node = Resolve(raw);
    // The description of the resolved definition wins; the one beside the reference is used only
    // when the definition has none.
    std::string description = node.value("description", raw.value("description", ""));
    if (node.contains("anyOf")) {
      // Holds pointers into the schema, not copies. The null branch is dropped here because it has
      // no keys and shows up only as the words "or null".
      std::vector<const json*> branches;
      for (const auto& b : node.at("anyOf"))
        if (Resolve(b).value("type", "") != "null") branches.push_back(&b);
      // One remaining branch of type string prints as "string or null"; any other number prints as
      // "object".
      Add(path, branches.size() == 1 ? TypeText(Resolve(*branches[0])) + " or null" : "object",
          description);
      // All branches descend from the same path, without a mark for the branch, so their keys
      // appear as one merged list. Add drops the repeats.
      for (const json* b : branches) Descend(path, Resolve(*b));
      return;
    }
    Add(path, TypeText(node), description);
    Descend(path, node);
  }

  // Extends the path for the keys inside a node without adding an entry for the node itself, which
  // Walk has already done. A scalar matches none of the three cases and ends the descent.
  void Descend(const std::string& path, const json& node) {
    if (node.contains("properties")) {
      for (const auto& [key, value] : node.at("properties").items()) {
        std::string child = path;
        child += ".";
        child += key;
        Walk(child, value);
      }
    }
    if (node.contains("items")) {
      const json& items = Resolve(node.at("items"));
      // Array elements get no entry of their own, only their keys: an array "Result" of objects
      // with "DevPath" yields "Result[].DevPath". Arrays of plain values need nothing beyond their
      // own entry.
      if (items.contains("properties")) Descend(path + "[]", items);
    }
    // additionalProperties may also be a plain true or false, which describes no values to descend
    // into, hence the object test.
    if (node.contains("additionalProperties") && node.at("additionalProperties").is_object()) {
      const json& values = Resolve(node.at("additionalProperties"));
      // Only maps from a name to an array of objects are expanded, with "<name>" standing for the
      // variable key, as in "Groups.<name>[].Id". Other maps keep just their own entry.
      if (values.contains("items") && Resolve(values.at("items")).contains("properties"))
        Descend(path + ".<name>[]", Resolve(values.at("items")));
    }
  }

  void Add(const std::string& path, const std::string& type, const std::string& description) {
    // The first entry for a path wins. When two anyOf branches share a key, the type and
    // description of the earlier branch are printed.
    if (!seen_.insert(path).second) return;
    out_ += ".TP\n\\fB" + Esc(path) + "\\fR (" + Esc(type) + ")\n" + Esc(description) + "\n";
  }

  const json& root_;
  std::string out_;
  std::set<std::string> seen_;
};

// A schema file that cannot be opened is taken to mean that the command prints no record, so the
// name built by CommandPage has to match the file exactly. A file that opens but is not valid JSON
// throws instead and ends the run.
std::string JsonSection(const fs::path& schema_dir, const std::string& schema_name) {
  std::ifstream in(schema_dir / (schema_name + ".schema.json"));
  if (!in) {
    return ".SH JSON OUTPUT\nThis command prints no JSON record; it reports through its status "
           "line and exit status only.\n";
  }
  json schema = json::parse(in);
  std::string out =
      ".SH JSON OUTPUT\nWith \\fB\\-\\-format json\\fR the command prints one record "
      "on standard output (the status line still goes to standard error). Its JSON "
      "Schema is \\fI/usr/share/kavroctl/json/" +
      Esc(schema_name) + ".schema.json\\fR.\n";
  return out + SchemaKeys(schema).Entries();
}

const char* kExitStatusTable =
    ".PP\nThe exit status is the error code modulo 256.\n"
    ".TP\n.B 0\nsuccess\n"
    ".TP\n.B 1\ncancelled by the user, or an invalid \\fB\\-\\-daemon\\-port\\fR\n"
    ".TP\n.B 2\nunknown error (a host or file error without a code of its own)\n"
    ".TP\n.B 3\ninvalid argument; the usage text follows on standard error\n"
    ".TP\n.B 5\nnot found\n"
    ".TP\n.B 9\nfailed precondition: the daemon is not running, an unsupported "
    "\\fB\\-\\-format\\fR, a local failure\n"
    ".TP\n.B 233\npartial failure (code 1001): some of several items failed\n"
    ".TP\n.I other\nthe daemon's gRPC status code (for example 14 unavailable, 4 deadline "
    "exceeded)\n";

// The proper name always comes first. RootPage relies on that, and on the two-character separator,
// to cut the name off again.
std::string Aliases(const cli::Command& cmd) {
  std::vector<std::string> words{cmd.Name()};
  words.insert(words.end(), cmd.aliases.begin(), cmd.aliases.end());
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// Takes a path in the form of a notes key, without "kavroctl"; the empty path stands for the root
// page.
std::string PageFor(const std::string& command_path) {
  return command_path.empty() ? "kavroctl" : "kavroctl-" + Dashed(command_path);
}

// The log entry follows the command's own files, so an empty list still gives a complete section.
std::string FileEntries(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out =
      ".SH FILES\nPaths are resolved under \\fBKAVRO_HOST_ROOT\\fR when it is set (see "
      "\\fBkavroctl\\fR(1)).\n";
  for (const auto& [path, what] : files) out += ".TP\n.I " + Esc(path) + "\n" + Esc(what) + "\n";
  return out +
         ".TP\n.I /opt/vantrel/logs/kavroctl.log\n"
         "diagnostic log, appended to by every command\n";
}

std::string CommandPage(const cli::Command& cmd, const manpage::CommandNotes& notes,
                        const fs::path& schema_dir, const std::string& version,
                        const std::string& date) {
  const std::string page = PageName(cmd);
  const cli::Command* verb = cmd.Parent() && cmd.Parent()->Parent() ? cmd.Parent() : nullptr;
  std::string out = Header(page, version, date);
  out += ".SH NAME\n" + Esc(page) + " \\- " + Esc(cmd.short_text) + "\n";
  out += ".SH SYNOPSIS\n" + Verbatim(cmd.UseLine());
  out += ".SH DESCRIPTION\n" + Paragraphs(cmd.long_text.empty() ? cmd.short_text : cmd.long_text);
  out += Paragraphs(notes.description);
  out += ".SH ALIASES\n";
  if (verb) out += "Verb: " + Esc(Aliases(*verb)) + ".\n.br\nNoun: ";
  out += Esc(Aliases(cmd)) + ".\n";
  std::vector<const cli::Flag*> local = cmd.LocalFlags();
  out += ".SH OPTIONS\n" + FlagEntries(local);
  out += ".SH GLOBAL OPTIONS\n" + FlagEntries(cmd.InheritedFlags());
  std::string schema_name = verb ? verb->Name() + "-" + cmd.Name() : cmd.Name();
  if (cmd.Name() != "completion") out += JsonSection(schema_dir, schema_name);
  out += ".SH EXIT STATUS\n" + Paragraphs(notes.exit_status) + kExitStatusTable;
  out += FileEntries(notes.files);
  if (!notes.notes.empty()) out += ".SH NOTES\n" + Paragraphs(notes.notes);
  out +=
      ".SH EXAMPLES\n"
      "On a freshly installed system (the daemon running, NVMe drives present, nothing "
      "created yet), in this order:\n" +
      Verbatim(notes.examples);
  out += ".SH SEE ALSO\n";
  for (const std::string& related : notes.see_also)
    out += "\\fB" + Esc(PageFor(related == "kavroctl" ? "" : related)) + "\\fR(1),\n";
  out += "\\fBkavroctl\\fR(1)\n";
  return out;
}

// Each verb with its aliases, short help and nouns.
std::string VerbEntries(const cli::Command& root) {
  std::string out;
  for (const cli::Command* verb : root.AvailableChildren()) {
    out += ".TP\n\\fB" + Esc(verb->Name()) + "\\fR";
    if (!verb->aliases.empty())
      out += " (" + Esc(Aliases(*verb).substr(verb->Name().size() + 2)) + ")";
    out += "\n" + Esc(verb->short_text) + ".";
    std::string nouns;
    for (const cli::Command* noun : verb->AvailableChildren()) {
      nouns += (nouns.empty() ? "" : ", ") + std::string("\\fB") + Esc(noun->Name()) + "\\fR";
      if (!noun->aliases.empty()) nouns += " (" + Esc(noun->aliases.front()) + ")";
    }
    if (!nouns.empty()) out += " Nouns: " + nouns + ".";
    out += "\n";
  }
  return out;
}

std::string RootPage(cli::Command& root, const std::vector<const cli::Command*>& commands,
                     const std::string& version, const std::string& date) {
  std::string out = Header("kavroctl", version, date);
  out +=
      ".SH NAME\nkavroctl \\- manage the physical drives, drive groups and virtual drives of "
      "the Vantrel software RAID\n";
  out += ".SH SYNOPSIS\n" + Verbatim(
                                "kavroctl <verb> <noun> [arguments] [flags]\nkavroctl version\n"
                                "kavroctl completion bash|zsh|fish");
  out +=
      ".SH DESCRIPTION\n"
      ".B kavroctl\n"
      "runs one command per invocation: a verb followed by a component noun and its arguments. "
      "It sends the request to the management daemon (gRPC on localhost, port 50056 unless "
      "\\fB\\-\\-daemon\\-port\\fR says otherwise), prints the outcome as text and tables or as "
      "one JSON record (\\fB\\-\\-format json\\fR), and exits with a status that tells success, "
      "the kind of failure, or partial failure. The status line of every command goes to "
      "standard error; tables, describe texts and JSON records go to standard output.\n";
  out += ".SH VERBS\n" + VerbEntries(root);
  out += ".SH GLOBAL OPTIONS\n" + FlagEntries(root.LocalFlags());
  out += ".SH EXIT STATUS\n" + std::string(kExitStatusTable);
  out +=
      ".SH ENVIRONMENT\n"
      ".TP\n.B KAVRO_HOST_ROOT\n"
      "When set and not empty, every fixed host path below (and /sys, /dev) is resolved under "
      "this directory instead of /. Point it at the simulator's state directory to run the "
      "host-side commands against a simulated host. /proc is never redirected. Run as root, "
      "kavroctl uses only a directory that is root's and writable by no one else, below "
      "directories that are too (sticky directories of root's, such as /tmp, excepted); "
      "any other ends every command with exit status 9 before anything is written or run.\n";
  out +=
      ".SH FILES\n"
      ".TP\n.I /opt/vantrel/logs/kavroctl.log\n"
      "diagnostic log, rotated at 100 MiB with 7 timestamped backups\n"
      ".TP\n.I /opt/vantrel/l10n/en\\-us.json\n"
      "event message catalogue read by \\fBlist event\\fR\n"
      ".TP\n.I /opt/vantrel/bin/kavro_server\n"
      "daemon executable, run with \\fB\\-v\\fR by \\fBversion\\fR when the daemon does not "
      "answer\n"
      ".TP\n.I /etc/kavro/kavro.conf\n"
      "daemon configuration, written by \\fBrestore config\\fR\n"
      ".TP\n.I /etc/kavro/kavro_md.conf\n"
      "configuration of the MD\\-backed drive groups\n"
      ".TP\n.I /var/lock/kavro_md.lock\n"
      "lock held while the MD configuration is read or rewritten\n"
      ".TP\n.I /usr/share/kavroctl/json/\n"
      "JSON Schemas of the records printed with \\fB\\-\\-format json\\fR\n";
  out +=
      ".SH NOTES\n"
      ".PP\n"
      "A first argument that is not a verb or an alias prints \"Unknown command\" with the "
      "argument on standard output and the usage on standard error, and exits with status 0, as "
      "the product always has; scripts have to check the output, not only the status. "
      "\\fBkavroctl help\\fR and \\fBkavroctl \\-\\-help\\fR are answered the same way, "
      "and so is a flag written before the verb: put flags after the command "
      "(\\fBkavroctl list pd \\-\\-format json\\fR). \\fBkavroctl\\fR \\fIverb\\fR "
      "\\fB\\-\\-help\\fR shows a verb's nouns.\n"
      ".PP\n"
      "Every command talks to whatever daemon listens on 127.0.0.1 at the "
      "\\fB\\-\\-daemon\\-port\\fR port, 50056 by default. On a storage host that is the "
      "production daemon: to try commands against the simulator (\\fBkavro_server\\fR of the "
      "kavro\\-sim package) run it on another port and give that port to every command. "
      "\\fBkavroctl version \\-\\-daemon\\-port\\fR \\fIPORT\\fR shows the version "
      "of the daemon that answered, and the simulator logs each call it receives.\n";
  out += ".SH EXAMPLES\n" + Paragraphs(root.long_text.substr(0, root.long_text.find('\n'))) +
         Verbatim(root.long_text.substr(root.long_text.find('\n') + 1)) +
         ".PP\nFree NVMe drives as JSON, without the progress dots of a create command:\n" +
         Verbatim(
             "kavroctl list nvme_drive --format json | jq '.Result[].DevPath'\n"
             "kavroctl create pd /dev/nvme0n1 --format json --quiet");
  out += ".SH SEE ALSO\n";
  std::string see;
  for (const cli::Command* c : commands)
    see += (see.empty() ? "" : ",\n") + ("\\fB" + Esc(PageName(*c)) + "\\fR(1)");
  out += see + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: kavro_manpage OUT_DIR SCHEMA_DIR NOTES_DIR VERSION DATE\n";
    return 2;
  }
  const fs::path out_dir = argv[1];
  const fs::path schema_dir = argv[2];
  manpage::NotesDir notes_dir(argv[3]);
  const std::string version = argv[4];
  const std::string date = argv[5];
  std::string error;
  if (!notes_dir.LoadShared(&error)) {
    std::cerr << "kavro_manpage: " << error << "\n";
    return 1;
  }
  fs::create_directories(out_dir);

  auto root = app::NewRootCmd();
  std::vector<const cli::Command*> commands;
  for (const cli::Command* top : root->AvailableChildren()) {
    if (top->Runnable() && top->AvailableChildren().empty()) commands.push_back(top);
    for (const cli::Command* noun : top->AvailableChildren()) commands.push_back(noun);
  }

  auto write = [&](const std::string& page, const std::string& text) {
    std::ofstream f(out_dir / (page + ".1"));
    f << WithoutParagraphAfterHeading(text);
    return static_cast<bool>(f);
  };
  bool ok = write("kavroctl", RootPage(*root, commands, version, date));
  for (const cli::Command* c : commands) {
    const std::optional<manpage::CommandNotes> notes = notes_dir.For(NotesKey(*c), &error);
    if (!notes) {
      std::cerr << "kavro_manpage: " << error << "\n";
      return 1;
    }
    ok = write(PageName(*c), CommandPage(*c, *notes, schema_dir, version, date)) && ok;
  }
  if (!ok) {
    std::cerr << "kavro_manpage: cannot write to " << out_dir << "\n";
    return 1;
  }
  for (const std::string& name : notes_dir.Unread()) {
    std::cerr << "kavro_manpage: " << name << " in the notes folder belongs to no command\n";
    return 1;
  }
  return 0;
}
