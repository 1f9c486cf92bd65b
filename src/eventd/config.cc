/*
 * Builds a Config from a file of key = value lines. LoadConfig opens the file, checks what it
 * opened and who can write to it, and hands the text to ParseConfig, which starts from
 * DefaultConfig and lets each setting overwrite one field. The table in Keys() pairs every key
 * with a setter that both checks the value and stores it. The first fault ends the load with an
 * error, and no partly filled Config is returned.
 */
#include "eventd/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>

#include "base/fd.h"
#include "base/io.h"
#include "base/parse_int.h"
#include "base/sys_error.h"
#include "host/paths.h"

namespace eventd {
namespace {

// The carriage return is among the blanks so that lines ending in CR LF lose it in Trim; the line
// feed is absent because ParseConfig cuts there.
constexpr std::string_view kBlanks = " \t\r";
constexpr size_t kMaxConfigBytes = 1 << 20;

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string> Words(std::string_view s, std::string_view separators) {
  std::vector<std::string> out;
  size_t pos = 0;
  // A run of separators counts as one, so "a, b" gives two words and no empty one. After the last
  // word pos may be npos, from where the search finds nothing and the loop ends.
  while ((pos = s.find_first_not_of(separators, pos)) != std::string_view::npos) {
    const size_t end = s.find_first_of(separators, pos);
    out.emplace_back(s.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = end;
  }
  return out;
}

// A value's check: nothing on success, else why the value is bad.
using Setter = std::function<std::string(std::string_view, Config&)>;

Setter Seconds(int Config::*field, int min, int max) {
  // Captures by copy, because the setter sits in the static table long after this call's
  // parameters are gone. min must not be negative, as the comparison casts it to unsigned.
  return [=](std::string_view value, Config& config) -> std::string {
    auto n = base::ParseUint(value, 32);
    if (!n.Ok() || *n < static_cast<uint64_t>(min) || *n > static_cast<uint64_t>(max)) {
      return fmt::format("\"{}\" is not a whole number from {} to {}", value, min, max);
    }
    config.*field = static_cast<int>(*n);
    return {};
  };
}

Setter AbsolutePath(std::string Config::*field) {
  return [=](std::string_view value, Config& config) -> std::string {
    if (!value.starts_with('/')) return fmt::format("\"{}\" is not an absolute path", value);
    config.*field = std::string(value);
    return {};
  };
}

// Addresses go into the To: header as they are: only the characters of a
// plain address, so a value can add no header and no other recipient list.
bool IsMailAddress(std::string_view a) {
  constexpr std::string_view kLocal =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+/=?^_`{|}~.-";
  constexpr std::string_view kDomain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
  const size_t at = a.find('@');
  const std::string_view local = a.substr(0, at);
  if (local.empty() || local.find_first_not_of(kLocal) != std::string_view::npos) return false;
  // A name without a domain, such as "root", is accepted. With several @ signs the split is at the
  // first, and the domain check refuses the rest: "a@b@c" leaves "b@c".
  if (at == std::string_view::npos) return true;
  const std::string_view domain = a.substr(at + 1);
  return !domain.empty() && domain.find_first_not_of(kDomain) == std::string_view::npos;
}

// Built once, on the first call. std::less<> lets find take a string_view without making a
// std::string of it.
const std::map<std::string, Setter, std::less<>>& Keys() {
  static const std::map<std::string, Setter, std::less<>> keys = {
      {"interval", Seconds(&Config::interval, 1, 86400)},
      {"down_after", Seconds(&Config::down_after, 1, 1000)},
      {"hook_dir", AbsolutePath(&Config::hook_dir)},
      {"hook_timeout", Seconds(&Config::hook_timeout, 1, 3600)},
      {"notify_interval", Seconds(&Config::notify_interval, 0, 30 * 86400)},
      {"state_dir", AbsolutePath(&Config::state_dir)},
      {"mail_to",
       [](std::string_view value, Config& config) -> std::string {
         std::vector<std::string> to = Words(value, ", \t");
         for (const std::string& a : to) {
           if (!IsMailAddress(a)) return fmt::format("\"{}\" is not a mail address", a);
         }
         // Stored only after every address has passed. An empty value gives an empty list, which
         // turns mail off.
         config.mail_to = std::move(to);
         return {};
       }},
      {"mail_command",
       [](std::string_view value, Config& config) -> std::string {
         // Split at blanks with no quoting: quotes stay part of the words, and an argument cannot
         // contain a blank.
         std::vector<std::string> words = Words(value, " \t");
         if (words.empty()) return "a program is needed";
         if (!words[0].starts_with('/')) {
           return fmt::format(
               "\"{}\" is not an absolute path (the command runs without a shell or PATH)",
               words[0]);
         }
         config.mail_command = std::move(words);
         return {};
       }},
      {"mail_min_severity",
       [](std::string_view value, Config& config) -> std::string {
         auto severity = ParseSeverity(value);
         if (!severity) {
           return fmt::format("\"{}\" is not INFO, WARNING, ERROR, CRITICAL or FATAL", value);
         }
         config.mail_min_severity = *severity;
         return {};
       }},
  };
  return keys;
}

}  // namespace

Config DefaultConfig() {
  Config config;
  config.hook_dir = host::Resolve(host::fixed::kEventdHookDir);
  config.state_dir = host::Resolve(host::fixed::kEventdStateDir);
  return config;
}

std::string DefaultConfigFile() { return host::Resolve(host::fixed::kEventdConfig); }

base::Result<Config> ParseConfig(std::string_view text, const std::string& file) {
  Config config = DefaultConfig();
  std::map<std::string, int, std::less<>> seen;
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++number;
    const std::string where = fmt::format("{}:{}: ", file, number);
    // A # starts a comment only as the first character after the blanks; in "interval = 5 # x" the
    // value is "5 # x".
    if (line.empty() || line.starts_with('#')) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return base::Error::Plain(fmt::format("{}\"{}\" is not a key = value line", where, line));
    }
    // Split at the first =, so a value may contain further ones.
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    const auto setter = Keys().find(key);
    if (setter == Keys().end()) {
      return base::Error::Plain(fmt::format("{}unknown key \"{}\"", where, key));
    }
    if (auto before = seen.find(key); before != seen.end()) {
      return base::Error::Plain(
          fmt::format("{}{}: given again (first on line {})", where, key, before->second));
    }
    seen.emplace(key, number);
    if (std::string why = setter->second(value, config); !why.empty()) {
      return base::Error::Plain(fmt::format("{}{}: {}", where, key, why));
    }
  }
  return config;
}

base::Result<Config> LoadConfig(const std::string& path, bool missing_ok) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that the regular-file check
  // below gets to refuse it.
  base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    // Only ENOENT counts as missing; a file that denies access is an error even with missing_ok.
    if (errno == ENOENT && missing_ok) return DefaultConfig();
    return base::Error::Plain("cannot read " + path + ": " + base::ErrnoText(errno));
  }
  struct stat st;
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read even if the path is replaced meanwhile.
  if (fstat(fd.Get(), &st) != 0) {
    return base::Error::Plain("cannot read " + path + ": " + base::ErrnoText(errno));
  }
  if (!S_ISREG(st.st_mode)) return base::Error::Plain(path + " is not a regular file");
  // The file names the programs that run as this process's user.
  if (st.st_uid != geteuid()) {
    return base::Error::Plain(path + " belongs to uid " + std::to_string(st.st_uid) +
                              ", not to this process's user");
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return base::Error::Plain(path + " is writable by its group or by others");
  }
  std::string text;
  if (int err = base::ReadToEnd(fd.Get(), &text, kMaxConfigBytes)) {
    return base::Error::Plain("cannot read " + path + ": " + base::ErrnoText(err));
  }
  return ParseConfig(text, path);
}

}  // namespace eventd
