/*
 * Turns the watcher's state into one JSON document and back, and keeps that document in a file
 * inside the state directory. PrepareStateDir has to succeed before the directory is used. Loading
 * opens the file, reads it up to a size limit and decodes it. Saving takes text that is already
 * encoded, so a caller can compare it with what it saved last. EncodeState and DecodeState must
 * change together, because the decoder refuses a document that lacks a key it asks for.
 */
#include "eventd/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/fd.h"
#include "base/io.h"
#include "base/sys_error.h"
#include "host/atomic_file.h"

namespace eventd {
namespace {

using Json = nlohmann::json;

// Written into each document and compared on load; a document with another number is refused as a
// whole.
constexpr int kFormat = 1;
// 64 MiB (67108864 bytes), the limit LoadState passes to the read.
constexpr size_t kMaxStateBytes = 64 << 20;

// JSON keys must be strings, so ID 3 in state OPTIMAL becomes {"3": "OPTIMAL"}. Null means never
// read and {} means read but empty; DecodeStates keeps the two apart.
Json EncodeStates(const std::optional<States>& states) {
  if (!states) return nullptr;
  Json out = Json::object();
  for (const auto& [id, state] : *states) out[std::to_string(id)] = state;
  return out;
}

// std::stoll throws on a key that does not begin with a number. That is fine only because
// DecodeState calls this inside its try block.
std::optional<States> DecodeStates(const Json& j) {
  if (j.is_null()) return std::nullopt;
  States out;
  for (const auto& [id, state] : j.items()) out[std::stoll(id)] = state.get<std::string>();
  return out;
}

}  // namespace

std::string EncodeState(const SavedState& state) {
  const Watched& w = state.watched;
  Json seen = Json::array();
  // Stored as a bare array [id, epoch, digest] that DecodeState reads by position. All three are
  // numbers, so a changed order would load without an error.
  for (const SeenEvent& e : w.cursor.seen) seen.push_back({e.id, e.epoch, e.digest});
  Json mail = Json::array();
  for (const auto& [key, slot] : state.mail) {
    Json held = Json::array();
    for (const MailItem& item : slot.held) {
      held.push_back({{"severity", SeverityName(item.severity)},
                      {"time", item.time},
                      {"message", item.message}});
    }
    // The key of a slot is a pair, which cannot be a JSON object key, so each slot is an array
    // element that carries its class and component.
    mail.push_back({{"class", key.first},
                    {"component", key.second},
                    {"last_sent", slot.last_sent},
                    {"due", slot.due},
                    {"alerted", slot.alerted},
                    {"held", std::move(held)},
                    {"dropped", slot.dropped}});
  }
  Json doc = {
      {"format", kFormat},
      {"cursor",
       w.cursor.valid ? Json{{"last_epoch", w.cursor.last_epoch}, {"seen", seen}} : Json(nullptr)},
      {"drive_groups", EncodeStates(w.drive_groups)},
      {"physical_drives", EncodeStates(w.physical_drives)},
      {"unanswered", w.unanswered},
      {"down_told", w.down_told},
      {"mail", std::move(mail)},
  };
  // Invalid UTF-8 in a message (the daemon's text) is replaced, never a failed save.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Bad JSON syntax comes back as a discarded value, while missing keys and wrong types throw; both
// end as an Error, so no JSON exception reaches the caller.
base::Result<SavedState> DecodeState(std::string_view text) {
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return base::Error::Plain("not a JSON object");
  try {
    // Checked before the other fields, so that a document of another format is reported as such
    // and not as a missing key.
    if (doc.at("format").get<int>() != kFormat) {
      return base::Error::Plain("format " + doc.at("format").dump() + " is not known here");
    }
    SavedState out;
    Watched& w = out.watched;
    if (const Json& c = doc.at("cursor"); !c.is_null()) {
      w.cursor.valid = true;
      w.cursor.last_epoch = c.at("last_epoch").get<uint64_t>();
      for (const Json& e : c.at("seen")) {
        w.cursor.seen.push_back(
            {e.at(0).get<uint64_t>(), e.at(1).get<uint64_t>(), e.at(2).get<uint64_t>()});
      }
    }
    w.drive_groups = DecodeStates(doc.at("drive_groups"));
    w.physical_drives = DecodeStates(doc.at("physical_drives"));
    w.unanswered = doc.at("unanswered").get<int>();
    w.down_told = doc.at("down_told").get<bool>();
    for (const Json& m : doc.at("mail")) {
      MailSlot slot;
      slot.last_sent = m.at("last_sent").get<int64_t>();
      slot.due = m.at("due").get<bool>();
      slot.alerted = m.at("alerted").get<bool>();
      slot.dropped = m.at("dropped").get<uint64_t>();
      for (const Json& h : m.at("held")) {
        // An unknown severity name fails the whole load; no held message is dropped silently.
        auto severity = ParseSeverity(h.at("severity").get<std::string>());
        if (!severity) return base::Error::Plain("unknown severity " + h.at("severity").dump());
        slot.held.push_back(
            {*severity, h.at("time").get<int64_t>(), h.at("message").get<std::string>()});
      }
      out.mail[{m.at("class").get<std::string>(), m.at("component").get<std::string>()}] =
          std::move(slot);
    }
    return out;
  } catch (const std::exception& e) {
    // nlohmann reports a missing key or a wrong type by throwing; it ends here.
    return base::Error::Plain(e.what());
  }
}

// MakeDirs returns at once for a directory that exists, whatever its owner and mode, so those are
// checked here afterwards.
base::Error PrepareStateDir(const std::string& dir) {
  if (base::Error err = host::MakeDirs(dir, 0700)) return err;
  struct stat st;
  // lstat, so a symbolic link as the last component is refused even when it points to a directory.
  if (lstat(dir.c_str(), &st) != 0) return base::SysError("stat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return base::Error::Plain(dir + " is not a directory");
  if (st.st_uid != geteuid()) {
    return base::Error::Plain(dir + " belongs to uid " + std::to_string(st.st_uid) +
                              ", not to this process's user");
  }
  // Only write bits count: 0755 passes, 0775 does not.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return base::Error::Plain(dir + " is writable by its group or by others");
  }
  return {};
}

std::string StateFile(const std::string& dir) { return dir + "/state.json"; }

// Tells three outcomes apart: an error, an empty optional when there is no file, and the state.
base::Result<std::optional<SavedState>> LoadState(const std::string& dir) {
  const std::string path = StateFile(dir);
  // With O_NOFOLLOW a symbolic link in the file's place fails to open and is reported as an error,
  // not as a missing file.
  base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) {
    if (errno == ENOENT) return std::optional<SavedState>();
    return base::SysError("open", path, errno);
  }
  std::string text;
  if (int err = base::ReadToEnd(fd.Get(), &text, kMaxStateBytes)) {
    return base::SysError("read", path, err);
  }
  auto state = DecodeState(text);
  if (!state.Ok()) return base::Error::Plain(path + ": " + state.Err().Message());
  return std::optional<SavedState>(std::move(*state));
}

base::Error SaveState(const std::string& dir, const std::string& encoded) {
  return host::AtomicWriteFile(StateFile(dir), encoded, 0600);
}

}  // namespace eventd
