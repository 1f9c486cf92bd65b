/*
 * Describes one virtual drive, which is addressed by its drive group's ID followed by its own.
 * PreRun parses both numbers into VirtualDriveDescribeOptions, and Run sends them to the daemon or
 * to the local MD configuration, depending on the group's ID. Either path fills a
 * VirtualDriveDescribeResult for the JSON and text forms. The text form ends with a table of
 * exported targets, which only the daemon path fills in. The MD path returns its lock within the
 * outcome.
 */
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/parse_int.h"
#include "common/args.h"
#include "kvapi/daemon.h"
#include "kvoutput/json.h"
#include "kvoutput/table.h"
#include "mdutil/mdutil.h"
#include "shared/id_space.h"
#include "subcmd/drive_group_util.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::describe {
namespace {

// The members stand in the opposite order to the command line, which names the group first, so
// they are assigned by name.
struct VirtualDriveDescribeOptions {
  int32_t VdId = 0;
  int32_t DgId = 0;
};

// RunDaemon fills this by position. Most members are strings, so reordering them would still
// compile but would put values under the wrong headings.
struct VirtualDriveExportedTarget {
  int32_t Port = 0;
  std::string TransType;
  std::string Address;
  std::string Interface;
  std::string AddrFamily;
  std::string ServiceId;
};

// Description and Exported stay empty for an MD-backed drive.
struct VirtualDriveDescribeResult {
  int32_t VdId = 0;
  int32_t DgId = 0;
  std::string Model;
  std::string NQN;
  std::string DevicePath;
  uint64_t Size = 0;  // bytes
  std::string State;
  std::string Description;
  std::vector<VirtualDriveExportedTarget> Exported;
};

// The JSON spells out two of the names: TransType becomes TransportType and AddrFamily becomes
// AddressFamily.
kvoutput::Json ToJson(const VirtualDriveExportedTarget& t) {
  return {{"Port", t.Port},           {"TransportType", t.TransType},  {"Address", t.Address},
          {"Interface", t.Interface}, {"AddressFamily", t.AddrFamily}, {"ServiceId", t.ServiceId}};
}

// Size is written as a plain byte count, and Exported as a list of objects built by the overload
// above.
kvoutput::Json ToJson(const VirtualDriveDescribeResult& r) {
  return {{"VdId", r.VdId},
          {"DgId", r.DgId},
          {"Model", r.Model},
          {"NQN", r.NQN},
          {"DevicePath", r.DevicePath},
          {"Size", r.Size},
          {"State", r.State},
          {"Description", r.Description},
          {"Exported", kvoutput::JsonList(r.Exported)}};
}

void PrintVirtualDriveDescribeResult(cli::Command&, const VirtualDriveDescribeResult& r) {
  std::string text = LabelLine("DG ID:", std::to_string(r.DgId)) +
                     LabelLine("VD ID:", std::to_string(r.VdId)) + LabelLine("Model:", r.Model) +
                     LabelLine("NQN:", r.NQN) + LabelLine("DevicePath:", r.DevicePath) +
                     LabelLine("Size:", SizeWithBytes(r.Size)) + LabelLine("State:", r.State) +
                     LabelLine("Description:", r.Description);
  // Without targets the label line carries "[]" and the table is left out, headings included.
  if (r.Exported.empty()) {
    text += LabelLine("Exported:", "[]");
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  text += "Exported:\n";
  // The text goes out before PrintTable is called, so that the "Exported:" heading stands above
  // its table.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::vector<kvoutput::Row> rows;
  for (const VirtualDriveExportedTarget& t : r.Exported) {
    // The cells have to follow the order of the headings given to PrintTable below.
    rows.push_back({static_cast<int64_t>(t.Port), t.TransType, t.Address, t.Interface, t.AddrFamily,
                    t.ServiceId});
  }
  kvoutput::PrintTable(
      {"Port", "Transport Type", "Address", "Interface", "Address Family", "Service Id"}, rows, 0,
      false);
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, VirtualDriveDescribeOptions& opts) {
  if (std::string message = common::ExactArgs(args, 2); !message.empty()) {
    return kvoutput::SyntaxError(message);
  }
  // The group is parsed first, so when both numbers are malformed only the DG message appears.
  auto dg = base::ParseInt(args[0], 32);
  if (!dg.Ok()) {
    return kvoutput::SyntaxError("Specified DG ID incorrect format: " + dg.Err().Message());
  }
  auto vd = base::ParseInt(args[1], 32);
  if (!vd.Ok()) {
    return kvoutput::SyntaxError("Specified VD ID incorrect format: " + vd.Err().Message());
  }
  // Both numbers are stored only once both are valid: "0 1" gives DgId 0 and VdId 1, while "0 x"
  // leaves opts unchanged.
  opts.DgId = static_cast<int32_t>(*dg);
  opts.VdId = static_cast<int32_t>(*vd);
  return {};
}

kvoutput::Outcome RunDaemon(cli::Command& cmd, const VirtualDriveDescribeOptions& opts) {
  kvapi::VirtualDriveDescribeRequest request;
  // The request carries both IDs, since a drive is looked up within its group.
  request.set_dg_id(opts.DgId);
  request.set_vd_id(opts.VdId);
  kvapi::VirtualDriveDescribeReply reply;
  base::Error err = kvapi::daemon::VirtualDriveDescribe(request, &reply);
  // A reply without the drive would show an all-zero VD as if it were real.
  if (!err && !reply.has_virtual_drive()) {
    err = kvoutput::GeneralError("No information about DG" + std::to_string(opts.DgId) + " VD" +
                                 std::to_string(opts.VdId) + " in the daemon's reply");
  }
  // Past this line the call has succeeded and the reply does contain a drive.
  if (err) return err;
  const kvapi::VirtualDriveInfo& vd = reply.virtual_drive();
  VirtualDriveDescribeResult r;
  r.VdId = vd.vd_id();
  r.DgId = vd.dg_id();
  r.Model = vd.model();
  r.NQN = vd.nqn();
  r.DevicePath = vd.dev_path();
  // Blocks of 4096 bytes: 262144 blocks make 1073741824 bytes.
  r.Size = vd.block_num() * 4096;
  r.State = StateWord(vd.state());
  r.Description = vd.description();
  // The targets are copied in the order of the reply, which is also the order of the table rows.
  for (const auto& t : vd.exported_targets()) {
    // A target without its interface message shows empty address and interface.
    r.Exported.push_back({t.port_id(), t.trans_type(), t.iface_ip().ip(), t.iface_ip().interface(),
                          t.addr_fam(), t.srvc_id()});
  }
  return kvoutput::Outcome::Result(cmd, {}, std::move(r), PrintVirtualDriveDescribeResult);
}

kvoutput::Outcome RunMD(cli::Command& cmd, const VirtualDriveDescribeOptions& opts) {
  auto lock = mdutil::MDLock::Acquire();
  // The lock's error is returned as it is, without the drive's name.
  if (!lock.Ok()) return lock.Err();
  auto config = mdutil::LoadMDConfig();
  // The load is tested first, so a failed one is not dereferenced. It gives the same message as a
  // missing group.
  if (!config.Ok() || !config->dg_map().contains(static_cast<uint32_t>(opts.DgId))) {
    return kvoutput::NonExistError("DG" + std::to_string(opts.DgId) + " does not exist");
  }
  // The check above guarantees the key, so at() finds it. The reference points into config, as do
  // it and vd below.
  const kvapi::MDDriveGroup& dg = config->dg_map().at(static_cast<uint32_t>(opts.DgId));
  // This map is searched with the signed ID as it is, whereas dg_map needs the cast to unsigned.
  auto it = dg.vds().find(opts.VdId);
  if (it == dg.vds().end()) {
    return kvoutput::NonExistError("VD" + std::to_string(opts.VdId) + " does not exist");
  }
  const kvapi::MDVirtualDrive& vd = it->second;
  // State and device path are not read from the configuration but looked up on the running system
  // by the array's UUID.
  const MDVirtualDriveView view = ViewMDVirtualDrive(vd);
  VirtualDriveDescribeResult r;
  r.VdId = vd.id();
  r.DgId = vd.dg_id();
  // The same fixed model text is used for each MD-backed drive.
  r.Model = std::string(kMDVirtualDriveModel);
  // The NQN is composed from a fixed prefix and the array's UUID.
  r.NQN = std::string(kMDVirtualDriveNQNPrefix) + vd.md_uuid();
  r.DevicePath = view.dev_path;
  r.Size = vd.capacity();
  r.State = view.state;
  kvoutput::Outcome outcome =
      kvoutput::Outcome::Result(cmd, {}, std::move(r), PrintVirtualDriveDescribeResult);
  // Held until the result is printed, so that no deletion interleaves.
  outcome.held = std::make_shared<mdutil::MDLock>(std::move(*lock));
  // The lock has moved into the outcome, so it is not given up when this function's locals end.
  return outcome;
}

// The group's ID decides for the drive as well; VdId plays no part in the choice.
kvoutput::Outcome Run(cli::Command& cmd, const VirtualDriveDescribeOptions& opts) {
  return shared::IsMDBacked(shared::IdKind::kDg, opts.DgId) ? RunMD(cmd, opts)
                                                            : RunDaemon(cmd, opts);
}

}  // namespace

// The options type in NounSpec ties PreRun and Run together: the first fills the object that the
// second reads.
std::unique_ptr<cli::Command> NewDescribeVirtualDriveCmd() {
  return NewNounCmd(NounSpec<VirtualDriveDescribeOptions>{
      .use = "virtual_drive <DG_ID> <VD_ID>",
      .aliases = {"vd"},
      .short_text = "Describe virtual drive information",
      .example = "\n  # Describe VD1 from DG0\n    kavroctl describe vd 0 1",
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::describe
