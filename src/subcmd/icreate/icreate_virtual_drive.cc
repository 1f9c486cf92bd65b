#include "subcmd/icreate/icreate_virtual_drive.h"

#include <cstdio>
#include <vector>

#include "common/size_str.h"
#include "host/terminal/prompt.h"
#include "kvapi/daemon.h"
#include "kvoutput/enum_names.h"
#include "subcmd/icreate/confirm_or_cancel.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::icreate {

namespace {

constexpr uint64_t kBlockSize = 4096;

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string DriveGroupOption(const kvapi::DriveGroupAbstract& dg) {
  return "DG ID: " + std::to_string(dg.dg_id()) +
         ", Mode: " + std::string(kvoutput::DriveGroupModeName(dg.mode())) +
         ", VD Num: " + std::to_string(dg.vd_num()) +
         ", Capacity: " + common::DecimalSizeStr(dg.block_num() * kBlockSize) +
         ", Free: " + common::DecimalSizeStr(dg.free_block_num() * kBlockSize) +
         ", Used: " + common::DecimalSizeStr(dg.used_block_num() * kBlockSize);
}

base::Result<uint64_t> VirtualDriveSizeOf(const std::string& answer, uint64_t free_bytes) {
  uint64_t size = free_bytes;
  if (!TrimBlanks(answer).empty()) {
    auto parsed = common::ParseSizeStr(answer);
    if (!parsed.Ok()) return parsed.Err();
    size = *parsed;
  }
  if (size == 0) return base::Error::Plain("VD size MUST greater than 0");
  return size;
}

namespace {

// The daemon's DGs (never MD-backed ones).
base::Result<kvapi::DriveGroupListReply> ListDriveGroups() {
  kvapi::DriveGroupListRequest request;
  request.set_all(true);
  kvapi::DriveGroupListReply reply;
  if (base::Error err = kvapi::daemon::DriveGroupList(request, &reply)) {
    return err;
  }
  return reply;
}

// The chosen DG. A prompt failure is echoed on standard error, and so is the
// choice.
base::Result<kvapi::DriveGroupAbstract> SelectDriveGroup(const kvapi::DriveGroupListReply& list) {
  std::vector<std::string> options;
  for (const auto& dg : list.drive_groups()) options.push_back(DriveGroupOption(dg));
  auto chosen = host::terminal::Select("Select drive group:", options, 0);
  if (!chosen.Ok()) {
    std::fprintf(stderr, "%s\n", chosen.Err().Message().c_str());
    return chosen.Err();
  }
  // The echo ends its line: the size question redraws its own line from the
  // first column and would wipe an echo left in front of it.
  std::fprintf(stderr, "{%s %zu}\n", options[*chosen].c_str(), *chosen);
  return list.drive_groups(static_cast<int>(*chosen));
}

// The VD size in bytes for a DG with free_bytes of free space.
base::Result<uint64_t> AskVirtualDriveSize(uint64_t free_bytes) {
  auto answer =
      host::terminal::Input("Virtual drive size (default: " + std::to_string(free_bytes) + "):");
  if (!answer.Ok()) return answer.Err();
  return VirtualDriveSizeOf(*answer, free_bytes);
}

// Interactive: the prompts are its screens, and it ends with one status line
// in every format (never JSON), naming the DG once one is chosen.
kvoutput::Outcome Run(cli::Command&, NoState&) {
  auto list = ListDriveGroups();
  if (!list.Ok()) {
    // The failed listing has its own line before the command's.
    const base::Error err = kvoutput::SyntaxError(list.Err().Message());
    return kvoutput::Outcome::Lines(
        err, {{list.Err(), "", kvoutput::WordsFromNames("list", "drive_group")}, {err, "", {}}});
  }
  auto dg = SelectDriveGroup(*list);
  if (!dg.Ok()) return kvoutput::Outcome::Line(kvoutput::SyntaxError(dg.Err().Message()));
  const std::string in_dg = "in DG" + std::to_string(dg->dg_id());

  auto size = AskVirtualDriveSize(dg->free_block_num() * kBlockSize);
  if (!size.Ok()) return kvoutput::Outcome::Line(size.Err(), in_dg);

  if (base::Error canceled = ConfirmOrCancel("Create new virtual drive now?")) {
    return kvoutput::Outcome::Line(canceled);
  }

  kvapi::VirtualDriveCreateRequest request;
  request.set_dg_id(dg->dg_id());
  request.set_size(*size);
  request.set_all_size(false);
  request.set_force_clean(false);
  kvapi::VirtualDriveCreateReply reply;
  if (base::Error err = kvapi::daemon::VirtualDriveCreate(request, &reply)) {
    return kvoutput::Outcome::Line(err, in_dg);
  }
  return kvoutput::Outcome::Line({}, "VD" + std::to_string(reply.vd_id()) + " " + in_dg);
}

}  // namespace

std::unique_ptr<cli::Command> NewICreateVirtualDriveCmd() {
  return NewNounCmd(NounSpec<NoState>{
      .use = "virtual_drive",
      .aliases = {"vd"},
      .short_text = "Create a virtual drive with interactive mode",
      .run = Run,
  });
}

}  // namespace subcmd::icreate
