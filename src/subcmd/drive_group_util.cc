/*
 * Shared helpers for the drive group and virtual drive commands: RAID mode words, aligned output
 * lines, size texts and the live view of an MD array. ViewMDVirtualDrive combines several of them,
 * looking up an array by UUID for its state and its device path.
 */
#include "subcmd/drive_group_util.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>

#include "base/quote.h"
#include "base/utf8.h"
#include "common/args.h"
#include "common/size_str.h"
#include "host/paths.h"
#include "kvoutput/display_state.h"
#include "kvoutput/enum_names.h"
#include "mdutil/md_io.h"
#include "mdutil/mdutil.h"
#include "shared/state_words.h"

namespace subcmd {
namespace {

// A UUID as stored names one entry of /dev/disk/by-id only when it holds no
// path separator (nor a NUL, which would cut the path short).
bool UsableUUID(const std::string& uuid) {
  // The length of 2 makes the NUL part of the set; a bare literal would end before it.
  return !uuid.empty() && uuid.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

const std::vector<std::pair<std::string, kvapi::DriveGroupMode>>& RAIDModes() {
  static const std::vector<std::pair<std::string, kvapi::DriveGroupMode>> modes = {
      {"RAID0", kvapi::DGM_RAID0},
      {"RAID1", kvapi::DGM_RAID1},
      {"RAID10", kvapi::DGM_RAID10},
      {"RAID5", kvapi::DGM_RAID5},
      {"RAID6", kvapi::DGM_RAID6}};
  return modes;
}

std::optional<kvapi::DriveGroupMode> DriveGroupModeOf(const std::string& word) {
  for (const auto& [upper, mode] : RAIDModes()) {
    std::string lower = upper;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only all-upper and all-lower spellings count: "RAID5" and "raid5" match, "Raid5" does not.
    if (word == upper || word == lower) return mode;
  }
  return std::nullopt;
}

std::string ModeWord(int mode) {
  return shared::StateWordOr(kvoutput::DriveGroupModeName(mode), mode);
}

std::string StateWord(int state) {
  return shared::StateWordOr(kvoutput::DriveGroupStateName(state), state);
}

std::string LabelLine(std::string_view label, std::string_view value) {
  std::string line = base::PadRight(label, 20);
  line.append(base::EscapeControls(value));  // daemon texts: no control sequences
  line.push_back('\n');
  return line;
}

std::string SizeWithBytes(uint64_t bytes) {
  std::string text = common::DecimalSizeStr(bytes);
  // From 1000 up the exact count is added, so 1500 ends in " (1500 B)" and 999 gets no suffix.
  if (bytes >= 1000) text += " (" + std::to_string(bytes) + " B)";
  return text;
}

std::string MDArrayStateText(const std::string& state, double sync_status) {
  if (state != "REBUILD") return state;
  // Two decimals: 7.5 gives "REBUILD (7.50%)".
  return fmt::format("{} ({:2.2f}%)", state, sync_status);
}

std::string DevPathOfLinkTarget(const std::string& target) {
  // Trailing slashes are skipped first, so "../../md127/" gives "/dev/md127"; an empty or
  // all-slash target gives an empty path.
  const size_t end = target.find_last_not_of('/');
  if (end == std::string::npos) return "";
  const size_t slash = target.rfind('/', end);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return "/dev/" + target.substr(begin, end + 1 - begin);
}

MDVirtualDriveView ViewMDVirtualDrive(const kvapi::MDVirtualDrive& vd) {
  // The answer for an unusable UUID, and the fallback for whichever lookup below fails; the two
  // are independent, so a state can appear without a path.
  MDVirtualDriveView view{"OFFLINE", ""};
  if (!UsableUUID(vd.md_uuid())) return view;
  if (auto md = mdutil::GetMDInfoByUUID(vd.md_uuid()); md.Ok()) {
    view.state = MDArrayStateText(md->state, md->sync_status);
  }
  if (auto target = mdutil::ReadLink(host::Resolve("/dev/disk/by-id/md-uuid-" + vd.md_uuid()))) {
    view.dev_path = DevPathOfLinkTarget(*target);
  }
  return view;
}

}  // namespace subcmd
