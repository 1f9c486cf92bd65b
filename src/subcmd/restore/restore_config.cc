// restore config: rebuilds the daemon's configuration file from the metadata
// copies the daemon keeps on its member drives, with the daemon stopped.

#include "subcmd/restore/restore_config.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/atomic_file.h"
#include "host/disks.h"
#include "host/paths.h"
#include "kavroapi.pb.h"
#include "kvutils/check.h"
#include "shared/metadata_header.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"
#include "subcmd/restore/platform_disks.h"
#include "subcmd/restore/restore_select.h"

namespace subcmd::restore {
namespace {

// PreRun fills disks and devs, and Run scans the devices through the same disk access object.
struct State {
  bool auto_select = false;  // --auto
  std::unique_ptr<host::DiskAccess> disks;
  std::vector<DevInfo> devs;
};

std::string Dec(uint64_t v) { return std::to_string(v); }

// Goes to stderr, apart from the list of found configurations on standard output.
void Skip(const std::string& dev, const std::string& why) {
  std::fprintf(stderr, "Skip %s: %s\n", dev.c_str(), why.c_str());
}

}  // namespace

std::optional<KavroConfigInfo> ScanDrive(host::DiskAccess& disks, const std::string& dev) {
  const host::DiskOpNames ops = disks.OpNames();
  auto disk = disks.Open(dev);
  if (!disk.Ok()) {
    Skip(dev, ops.open + " failed: " + disk.Err().Message());
    return std::nullopt;
  }
  auto geometry = (*disk)->Geometry();
  if (!geometry.Ok()) {
    Skip(dev, ops.geometry + " failed: " + geometry.Err().Message());
    return std::nullopt;
  }
  host::Disk& d = **disk;
  shared::RawCopy copy = shared::ReadRawCopy(
      [&d](uint64_t pos, uint64_t len, std::string* out) { return d.ReadAt(pos, len, out); },
      geometry->block_len, geometry->num_blocks, d.LengthLimit());
  const shared::Header& h = copy.decoded.header;
  switch (copy.check) {
    case shared::CopyCheck::kOk:
      break;
    case shared::CopyCheck::kNoRoom:
      Skip(dev, ops.seek.empty() ? copy.error : ops.seek + " failed: " + copy.error);
      return std::nullopt;
    case shared::CopyCheck::kConfTooLarge:
    case shared::CopyCheck::kReadFailed:
    case shared::CopyCheck::kConfReadFailed:
      Skip(dev, copy.error);
      return std::nullopt;
    case shared::CopyCheck::kNoMagic:
      Skip(dev, "no config found");
      return std::nullopt;
    case shared::CopyCheck::kHeaderCrcMismatch:
      Skip(dev, "header CRC mismatch (" + Dec(copy.decoded.computed_crc) +
                    " != " + Dec(h.header_crc) + ")");
      return std::nullopt;
    case shared::CopyCheck::kConfCrcMismatch:
      Skip(dev,
           "config CRC mismatch (" + Dec(copy.computed_conf_crc) + " != " + Dec(h.conf_crc) + ")");
      return std::nullopt;
  }
  KavroConfigInfo info;
  if (!info.Config.ParseFromString(copy.conf)) {
    Skip(dev, "failed to decode config");
    return std::nullopt;
  }
  info.Devpath = dev;
  info.Timestamp = h.timestamp;
  info.Uuid = shared::UuidText(h.uuid_low, h.uuid_high);
  return info;
}

namespace {

// The number i is the position in the found list, which is also what the user types to choose an
// entry.
std::string Describe(size_t i, const KavroConfigInfo& c) {
  return std::to_string(i) + ": Device " + c.Devpath + ", UUID " + c.Uuid + ", Epoch " +
         Dec(c.Config.config_epoch()) + ", Time " + TimeToString(c.Timestamp);
}

// The outcome is one line in every format, never JSON: "Restore config
// kavro.conf successfully." or the failure.
kvoutput::Outcome WriteConfig(const std::string& encoded) {
  const std::string path = host::Resolve(host::fixed::kDaemonConfig);
  const std::string dir = std::filesystem::path(path).parent_path().string();
  base::Error err = host::MakeDirs(dir, 0755);
  // Replaced atomically: a crash or a full disk leaves the old file whole.
  // 0600: the configuration holds the SED key material.
  if (!err) err = host::AtomicWriteFile(path, encoded, 0600);
  if (err) {
    return kvoutput::Outcome::Line(
        kvoutput::GeneralError("Failed to export kavro config, err = " + err.Message()));
  }
  return kvoutput::Outcome::Line({}, "kavro.conf");
}

base::Result<std::string> Encode(const kvapi::KavroConfig& config) {
  std::string out;
  if (!config.SerializeToString(&out)) {
    return kvoutput::GeneralError("Failed to marshal kavro config, err = " +
                                  std::string("cannot encode the configuration"));
  }
  return out;
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& s) {
  if (base::Error err = RequireNoArgs(args)) return err;
  if (kvutils::CheckKavroServer()) {
    return kvoutput::Outcome::Line(kvoutput::GeneralError(
        "Please stop the kavro service before restoring the config, and restart the kavro "
        "service after restored the config."));
  }
  s.disks = NewPlatformDiskAccess();
  std::string messages;
  s.disks->ReleaseProductDriver(&messages);
  std::fputs(messages.c_str(), stdout);
  auto paths = s.disks->EnumDisks();
  if (!paths.Ok()) {
    return kvoutput::Outcome::Line(kvoutput::GeneralError("Failed to enumerate devices"));
  }
  s.devs.clear();
  for (const auto& p : *paths) s.devs.push_back({p});
  return {};
}

// Interactive: the scan report and the questions are its screens, and it
// ends with one status line in every format (never JSON), or with none when
// no copy is found.
kvoutput::Outcome Run(cli::Command&, State& s) {
  std::vector<KavroConfigInfo> found;
  for (const DevInfo& dev : s.devs) {
    if (auto info = ScanDrive(*s.disks, dev.name)) found.push_back(std::move(*info));
  }
  if (found.empty()) {
    std::fputs("No kavro.conf found\n", stdout);
    return kvoutput::Outcome::Lines({}, {});
  }
  std::fputs("Found the following configs:\n", stdout);
  for (size_t i = 0; i < found.size(); ++i) std::printf("%s\n", Describe(i, found[i]).c_str());

  const std::string target = host::HostPath(host::fixed::kDaemonConfig);
  if (s.auto_select) {
    std::vector<int64_t> times;
    times.reserve(found.size());
    for (const auto& c : found) times.push_back(c.Timestamp);
    size_t chosen = AutoSelect(times);
    std::printf("Automatically selected %s\n", Describe(chosen, found[chosen]).c_str());
    auto encoded = Encode(found[chosen].Config);
    if (!encoded.Ok()) return kvoutput::Outcome::Line(encoded.Err());
    std::printf("Restore to %s\n", target.c_str());
    std::fflush(stdout);
    return WriteConfig(*encoded);
  }

  std::printf("Please select one config to restore (0-%zu): ", found.size() - 1);
  std::fflush(stdout);
  std::string answer;
  std::cin >> answer;
  std::string rest_of_line;
  std::getline(std::cin, rest_of_line);
  Selection sel = ParseSelection(answer);
  if (!sel.ok || sel.value < 0 || static_cast<uint64_t>(sel.value) >= found.size()) {
    return kvoutput::Outcome::Line(
        kvoutput::GeneralError("Invalid selection: " + std::to_string(sel.value)));
  }
  auto encoded = Encode(found[static_cast<size_t>(sel.value)].Config);
  if (!encoded.Ok()) return kvoutput::Outcome::Line(encoded.Err());

  std::printf("Restore to %s (y/N)?: ", target.c_str());
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  const auto first = line.find_first_not_of(" \t\r\n");
  line = first == std::string::npos
             ? ""
             : line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
  switch (ParseConfirmation(line)) {
    case Confirmation::kYes:
      return WriteConfig(*encoded);
    case Confirmation::kNo:
      return kvoutput::Outcome::Line(base::CanceledError("operation canceled"));
    case Confirmation::kUnknown:
      break;
  }
  return kvoutput::Outcome::Line(kvoutput::GeneralError("Unknown answer: " + line));
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreConfigCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "config",
      .aliases = {"conf"},
      .short_text = "Restore config file",
      .example = "  # Scan all NVMe and SCSI drvices and restore latest kavro config\n"
                 "    kavroctl restore config\n",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().Bool(&st.auto_select, "auto", 'a', false,
                             "Automatically selects the latest config");
          },
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::restore
