#include <glob.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/size_str.h"
#include "host/paths.h"
#include "kvapi/daemon.h"
#include "kvapi/id_lists.h"
#include "kvoutput/json.h"
#include "subcmd/noun.h"
#include "subcmd/noun_util.h"
#include "subcmd/nouns.h"
#include "subcmd/progress_dots.h"

namespace subcmd::create {
namespace {

// One device of a create request, as the daemon reported on it.
struct PhysicalDriveCreateResult {
  std::string RequestedDevice;
  std::string Guid;  // not written to JSON
  // Zero means the device was created; with another value the printer shows the error and leaves
  // PdId out.
  int32_t ErrorCode = 0;
  std::string ErrorMessage;
  int32_t PdId = 0;
};

kvoutput::Json ToJson(const PhysicalDriveCreateResult& r) {
  return {{"RequestedDevice", r.RequestedDevice},
          {"ErrorCode", r.ErrorCode},
          {"ErrorMessage", r.ErrorMessage},
          {"PdId", r.PdId}};
}

void PrintPhysicalDriveCreateResult(cli::Command& cmd,
                                    const std::vector<PhysicalDriveCreateResult>& results) {
  for (const PhysicalDriveCreateResult& r : results) {
    if (r.ErrorCode != 0) {
      kvoutput::PrintStatusLine(
          cmd, base::Error::Coded(static_cast<uint32_t>(r.ErrorCode), r.ErrorMessage),
          r.RequestedDevice);
      continue;
    }
    const std::string device =
        r.RequestedDevice == r.Guid ? r.Guid : r.RequestedDevice + ": " + r.Guid;
    kvoutput::PrintStatusLine(cmd, {}, "PD" + std::to_string(r.PdId) + " (" + device + ")");
  }
}

const std::vector<std::string> kAllowedPrefixes = {"/dev/nvme", "/dev/sd", "nqn.", "uuid.",
                                                   R"(\\?\scsi#disk&ven_nvme)"};
// Only names with this prefix are expanded as ranges, with numbers from kMinNVMeId to kMaxNVMeId.
const std::vector<std::string> kRangedPrefixes = {"/dev/nvme"};
constexpr uint32_t kMinNVMeId = 0;
constexpr uint32_t kMaxNVMeId = 127;
// 100 shifted left by 20 is 104857600 bytes, or 100 MiB. A size of exactly this value is accepted.
constexpr uint64_t kMinRestrictedSize = 100ULL << 20;

struct State {
  bool dblfwd = false;
  bool quiet = false;
  std::string size_text;
  // In bytes; stays 0 when no size is given.
  uint64_t restricted_size = 0;
  std::vector<std::string> devices;
  std::vector<int32_t> pd_ids;
};

// The host root is literal text; only the typed name is a pattern.
std::string GlobEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each pattern character gets a backslash in front, so a root of "/mnt/a[1]" becomes
    // "/mnt/a\[1\]" and glob reads it literally.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Whether the device name, read as a file-name pattern under the host root,
// names exactly one existing path.
bool DeviceExists(const std::string& name) {
  const std::string resolved = host::Resolve(name);
  // This relies on Resolve returning the name unchanged behind the root. With "/host/dev/nvme0n1"
  // and the name "/dev/nvme0n1", 17 - 12 leaves the first 5 characters, "/host", to be escaped;
  // the name is then added back unescaped.
  const std::string pattern = GlobEscape(resolved.substr(0, resolved.size() - name.size())) + name;
  glob_t matches{};
  const int rc = glob(pattern.c_str(), 0, nullptr, &matches);
  // A pattern that matches two paths counts as not existing, just like one that matches none. The
  // result is taken before globfree releases the match data.
  const bool one = rc == 0 && matches.gl_pathc == 1;
  globfree(&matches);
  return one;
}

// Only these local paths can be looked up on the host. The other accepted forms, such as "nqn."
// and "uuid." names, go into the request without an existence check.
bool IsCheckedDevice(const std::string& name) {
  return name.starts_with("/dev/nvme") || name.starts_with("/dev/sd");
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  // The lists are filled by appending and an early return can leave them half filled, so every
  // call starts from empty ones. The size is reset too, because it is only set when size text is
  // present.
  st.devices.clear();
  st.pd_ids.clear();
  st.restricted_size = 0;
  if (std::string msg = common::MinArgs(args, 1); !msg.empty()) return kvoutput::SyntaxError(msg);
  if (std::string msg = common::CheckValidPrefix(kAllowedPrefixes, args); !msg.empty()) {
    return kvoutput::SyntaxError(msg);
  }
  if (!st.size_text.empty()) {
    auto size = common::ParseSizeStr(st.size_text);
    // The parse result is tested first, since the value may be read only after a successful parse.
    // Both failures give the same message.
    if (!size.Ok() || *size < kMinRestrictedSize) return kvoutput::SyntaxError("Size is not valid");
    st.restricted_size = *size;
  }
  for (const std::string& arg : args) {
    auto names = common::ExpandRangeArg(kRangedPrefixes, arg, kMinNVMeId, kMaxNVMeId);
    if (!names.Ok()) return kvoutput::SyntaxError(names.Err().Message());
    // The existence check runs on each expanded name, so one missing device in a range refuses the
    // whole command.
    for (const std::string& name : *names) {
      if (IsCheckedDevice(name) && !DeviceExists(name)) {
        return kvoutput::GeneralError("Device does not exist: " + name);
      }
      st.devices.push_back(name);
    }
  }
  // Sized after the expansion, because one argument can yield several names. Three names give
  // three entries of -1, which keeps the ID list in the request as long as the device list.
  st.pd_ids.assign(st.devices.size(), -1);
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const State& st) {
  kvapi::PhysicalDriveCreateRequest request;
  for (const std::string& d : st.devices) request.add_nvme_devs(d);
  request.set_door_bell_forward(st.dblfwd);
  request.set_replace(false);
  for (int32_t id : st.pd_ids) request.add_pd_ids(id);
  request.set_restricted_size(st.restricted_size);

  kvapi::PhysicalDriveCreateReply reply;
  ProgressDots dots(st.quiet);
  base::Error err = kvapi::daemon::PhysicalDriveCreate(request, &reply);
  dots.Stop();
  if (err) return err;

  std::vector<PhysicalDriveCreateResult> results;
  bool any_failed = false;
  for (const auto& pd : reply.pds()) {
    results.push_back({pd.reqname(), pd.guid(), pd.code(), pd.error_message(), pd.pd_id()});
    any_failed = any_failed || pd.code() != 0;
  }
  if (any_failed) err = kvoutput::CommandPartialError("Failed to create some PD(s)");
  return kvoutput::Outcome::Result(cmd, err, std::move(results), PrintPhysicalDriveCreateResult);
}

cli::Completions Complete(const cli::Args& args, const std::string& to_complete) {
  return CompleteRemaining(kvapi::GetAvailableNVMes(), args, to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreatePhysicalDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "physical_drive <nqn or devpath>...",
      .aliases = {"pd"},
      .short_text = "Create a physical drive",
      .long_text = "Create a physical drive.",
      .example =
          "  # Create a PD by nqn\n"
          "    kavroctl create physical_drive nqn.2022-01.com.example:nvm-subsys-sn-xxx\n"
          "\n"
          "  # Create a PD by device path\n"
          "    kavroctl create physical_drive "
          R"(\\?\scsi#disk&ven_nvme&prod_product#1&12345678&1&123456#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})"
          "\n"
          "\n"
          "  # Create two PDs by nqn and device path\n"
          "    kavroctl create physical_drive nqn.2022-01.com.example:nvm-subsys-sn-xxx "
          R"(\\?\scsi#disk&ven_nvme&prod_product#1&12345678&1&123456#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})"
          "\n",
      .flags =
          [](cli::Command& cmd, State& st) {
            cmd.Flags().Bool(&st.dblfwd, "dblfwd", 'f', false, "Door Bell Forwarding");
            cmd.Flags().Bool(&st.quiet, "quiet", 'q', false, "Disable printing of dots");
            cmd.Flags()
                .String(&st.size_text, "size", 's', "", "specify restricted size for pd")
                .hidden = true;
          },
      .pre_run = PreRun,
      .run = Run,
      .complete = Complete,
  });
}

}  // namespace subcmd::create
