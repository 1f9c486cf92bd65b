// SED key files ("<NQN/WWID>, <KEY>" per line) and the handling of key text,
// which is secret: it is wiped once sent and never shown in messages.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kvapi {
class SedConfig;
}

namespace subcmd::edit {

// Overwrites the text's bytes before emptying it.
void WipeString(std::string& text);

// Identifier to key; wipes its keys when it goes.
class SedKeyMap {
 public:
  SedKeyMap() = default;
  SedKeyMap(const SedKeyMap&) = delete;
  SedKeyMap& operator=(const SedKeyMap&) = delete;
  SedKeyMap(SedKeyMap&&) = default;
  ~SedKeyMap();

  void Set(const std::string& guid, std::string_view key);
  const std::map<std::string, std::string>& Keys() const { return keys_; }

 private:
  std::map<std::string, std::string> keys_;
};

// Parses key-file text. A line's blanks are removed, empty lines skipped;
// every other line is "<identifier>,<key>" in UTF-8. The first bad line fails
// the whole text; its message names the file and line number and shows
// nothing of the line.
base::Error ParseSedKeyText(std::string_view text, const std::string& file_name, SedKeyMap& keys);

// Reads file_name and adds its keys, for locking range 0, to conf. Nothing is
// added when any line is bad. Only a regular file of at most 1 MiB is read
// (a FIFO, device or directory is refused without waiting on it).
base::Error ReadSedKey(const std::string& file_name, kvapi::SedConfig& conf);

// Wipes every key text held by conf.
void WipeSedConfig(kvapi::SedConfig& conf);

}  // namespace subcmd::edit
