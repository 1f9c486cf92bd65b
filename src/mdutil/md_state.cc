/*
 * Works out the state of MD arrays and of the drives and drive groups on them. GetDGState asks
 * GetPDState about each PD; that finds the PD's NVMe device by NQN, then looks the device up in
 * the array of one VD after another. Each array lookup goes through GetMDInfo, which runs mdadm
 * and reads sysfs afresh. Nothing is cached, so a DG's state can cost one mdadm run per pair of PD
 * and VD.
 */
#include <fmt/format.h>

#include <vector>

#include "host/disks.h"
#include "host/exec.h"
#include "host/paths.h"
#include "mdutil/md_io.h"
#include "mdutil/md_text.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"

namespace mdutil {
namespace {

// The most members an MD array can have: a version-1 superblock is 4 KiB, a
// 256-byte header and a 2-byte role per member slot, (4096 - 256) / 2 = 1920
// (version 0.90 holds 27).
constexpr int64_t kMaxMDDevices = 1920;

std::string LastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

base::Result<MD> GetMDInfo(const std::string& device_path) {
  const std::string name = LastElement(device_path);
  const std::string block_dir = host::Resolve("/sys/devices/virtual/block/" + name);
  const std::string md_dir = block_dir + "/md/";

  const std::string mdadm = host::LookPath("mdadm");
  if (mdadm.empty()) return base::Error::Plain("failed to get MD info");
  auto run = host::RunProgram(mdadm, {"--misc", "--query", "--detail", "-Y", device_path},
                              /*separate_stderr=*/true);
  if (!run.Ok()) return base::Error::Plain("failed to get MD info");

  auto keys = ParseKeyValuePairs(run->output);
  MD md;
  md.level = keys["MD_LEVEL"];
  md.nr_devices = ParseInt(keys["MD_DEVICES"]);
  // A count MD cannot hold means the answer is not an array's: reading that
  // many sysfs slots would never end.
  if (md.nr_devices < 0 || md.nr_devices > kMaxMDDevices) {
    return base::Error::Plain("failed to get MD info");
  }
  md.uuid = keys["MD_UUID"];
  md.name = keys["MD_NAME"];
  md.metadata = keys["MD_METADATA"];

  // Every slot gets an entry in devices, "" when its link is missing or names no device, so the
  // map always has nr_devices entries.
  for (int64_t slot = 0; slot < md.nr_devices; ++slot) {
    const auto key = static_cast<uint32_t>(slot);
    const std::string rd = md_dir + "rd" + std::to_string(slot);
    auto link = ReadLink(rd);
    std::string dev_name;
    if (!link || !MemberDeviceName(*link, &dev_name)) {
      md.devices[key] = "";
      continue;
    }
    const std::string dev_path = "/dev/" + dev_name;
    md.devices[key] = dev_path;
    // Keyed without the partition because GetPDState searches by whole namespace: link
    // dev-nvme0n1p2 gives devices /dev/nvme0n1p2 but the state key /dev/nvme0n1.
    std::string& state = md.device_state[TrimPartitionSuffix(dev_path)];
    state = ReadTrimmedOrEmpty(rd + "/state");
    // Any recovery_start other than "none" overrides the kernel's state word; an unreadable file
    // reads as "" and so counts as a rebuild too.
    if (ReadTrimmedOrEmpty(rd + "/recovery_start") != "none") state = "rebuild";
  }

  SyncProgress progress;
  md.state = ArrayState(ReadTrimmedOrEmpty(md_dir + "array_state"),
                        ReadTrimmedOrEmpty(md_dir + "degraded"),
                        ReadTrimmedOrEmpty(md_dir + "sync_completed"), &progress);
  // An exact match: "REBUILD (pending)" leaves position and percentage at 0.
  if (md.state == "REBUILD") {
    md.sync_pos = progress.pos;
    md.sync_status = progress.percent;
  }

  int err = 0;
  auto size = ReadWholeFile(block_dir + "/size", &err);
  if (!size) return base::Error::Plain("failed to get MD size");
  md.capacity = ParseUint(TrimSpace(*size)) * shared::kSectorBytes;
  return md;
}

base::Result<MD> GetMDInfoByUUID(const std::string& uuid) {
  auto target = ReadLink(host::Resolve("/dev/disk/by-id/md-uuid-" + uuid));
  if (!target) return base::Error::Plain("failed to get MD id");
  return GetMDInfo("/dev/" + LastElement(*target));
}

// The first listed namespace whose subsystem matches wins, and one whose subsysnqn cannot be read
// is passed over. The file's text is trimmed but nqn is not, so callers pass it without
// surrounding white space.
base::Result<std::string> GetNvmeDevicePath(const std::string& nqn) {
  const std::string sys_block = host::Resolve("/sys/block");
  auto names = host::ListSysBlock();
  if (!names.Ok()) return names.Err();
  for (const auto& name : *names) {
    if (!IsNvmeNamespaceName(name)) continue;
    int err = 0;
    auto subsys = ReadWholeFile(fmt::format("{}/{}/device/subsysnqn", sys_block, name), &err);
    if (subsys && TrimSpace(*subsys) == nqn) return "/dev/" + name;
  }
  return base::Error::Plain("subnqn " + nqn + " not found");
}

// The first VD whose array does not show the drive as ONLINE decides the answer, and later VDs are
// not queried. A DG without VDs gives ONLINE as soon as the device is found.
std::string GetPDState(const kvapi::MDDriveGroup& dg, const std::string& nqn) {
  auto dev_path = GetNvmeDevicePath(nqn);
  if (!dev_path.Ok()) return "MISSING";
  for (const auto& [vd_id, vd] : dg.vds()) {
    auto md = GetMDInfoByUUID(vd.md_uuid());
    if (!md.Ok()) return "MISSING";
    auto member = md->device_state.find(*dev_path);
    if (member == md->device_state.end()) return "OFFLINE";
    std::string state = PDStateOfMember(member->second);
    if (state != "ONLINE") return state;
  }
  return "ONLINE";
}

std::string GetDGState(const kvapi::MDDriveGroup& dg) {
  bool rebuilding = false;
  int not_online = 0;
  for (const auto& [pd_id, nqn] : dg.pds()) {
    std::string state = GetPDState(dg, std::string(TrimSpace(nqn)));
    if (state == "REBUILD") {
      rebuilding = true;
    } else if (state != "ONLINE") {
      ++not_online;
    }
  }
  // One rebuilding PD outweighs any number of lost ones. Otherwise, of four PDs, none lost is
  // OPTIMAL, one to three DEGRADED and all four OFFLINE; a DG without PDs is OPTIMAL.
  if (rebuilding) return "REBUILD";
  if (not_online == 0) return "OPTIMAL";
  if (not_online < dg.pds_size()) return "DEGRADED";
  return "OFFLINE";
}

}  // namespace mdutil
