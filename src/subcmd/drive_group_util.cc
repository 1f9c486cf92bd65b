#include "subcmd/drive_group_util.h"

#include <cstdio>

#include "common/args.h"
#include "common/size_str.h"
#include "host/paths.h"
#include "kvoutput/display_state.h"
#include "mdutil/md_io.h"
#include "mdutil/mdutil.h"

namespace subcmd {
namespace {

std::string EnumWord(const std::string& name, int value) {
  return name.empty() ? std::to_string(value) : kvoutput::TransformState(name);
}

// A UUID as stored names one entry of /dev/disk/by-id only when it holds no
// path separator (nor a NUL, which would cut the path short).
bool UsableUUID(const std::string& uuid) {
  return !uuid.empty() && uuid.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

std::string ModeWord(int mode) { return EnumWord(kvapi::DriveGroupMode_Name(mode), mode); }

std::string StateWord(int state) { return EnumWord(kvapi::DriveGroupState_Name(state), state); }

std::string LabelLine(std::string_view label, std::string_view value) {
  constexpr size_t kWidth = 20;
  size_t chars = 0;  // code points, as the padding counts them
  for (unsigned char c : label) chars += (c & 0xC0) != 0x80;
  std::string line(label);
  if (chars < kWidth) line.append(kWidth - chars, ' ');
  line.append(value);
  line.push_back('\n');
  return line;
}

std::string SizeWithBytes(uint64_t bytes) {
  std::string text = common::DecimalSizeStr(bytes);
  if (bytes >= 1000) text += " (" + std::to_string(bytes) + " B)";
  return text;
}

std::string MDArrayStateText(const std::string& state, double sync_status) {
  if (state != "REBUILD") return state;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s (%2.2f%%)", state.c_str(), sync_status);
  return buf;
}

std::string DevPathOfLinkTarget(const std::string& target) {
  const size_t end = target.find_last_not_of('/');
  if (end == std::string::npos) return "";
  const size_t slash = target.rfind('/', end);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return "/dev/" + target.substr(begin, end + 1 - begin);
}

MDVirtualDriveView ViewMDVirtualDrive(const kvapi::MDVirtualDrive& vd) {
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
