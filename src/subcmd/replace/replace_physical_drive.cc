#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/parse_int.h"
#include "common/args.h"
#include "kvapi/daemon.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::replace {
namespace {

// Accepted beginnings of the new device argument, covering device paths as well as identifiers
// such as NQNs.
const std::vector<std::string> kAllowedPrefixes = {"/dev/nvme", "/dev/sd", "kavro.blk:", "t10.",
                                                   "naa.",      "nqn.",    "uuid.",      "eui."};

struct State {
  int32_t old_pd = 0;
  std::string new_dev;
};

base::Result<int32_t> ParseInt32(const std::string& text) {
  auto value = base::ParseInt(text, 32);
  if (!value.Ok()) return value.Err();
  return static_cast<int32_t>(*value);
}

// The state is written only after both arguments pass, so a failed check leaves it unchanged.
kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, State& st) {
  if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) return kvoutput::SyntaxError(msg);
  auto id = ParseInt32(args[0]);
  if (!id.Ok()) {
    return kvoutput::SyntaxError("Specified incorrect PD ID format: " + id.Err().Message());
  }
  // Only the beginning of the text is checked; the device itself is not opened here.
  if (std::string msg = common::CheckValidPrefix(kAllowedPrefixes, {args[1]}); !msg.empty()) {
    return kvoutput::SyntaxError(msg);
  }
  st.old_pd = *id;
  st.new_dev = args[1];
  return {};
}

kvoutput::Outcome Run(cli::Command&, const State& st) {
  kvapi::PhysicalDriveReplaceRequest request;
  request.set_old_pd(st.old_pd);
  request.set_new_dev_id(st.new_dev);
  kvapi::PhysicalDriveReplaceReply reply;
  return kvapi::daemon::PhysicalDriveReplace(request, &reply);
}

}  // namespace

std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd() {
  return NewNounCmd(NounSpec<State>{
      .use = "physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>",
      .aliases = {"pd"},
      .short_text = "Replace a physical drive",
      .example =
          "  # Replace PD0 with /dev/nvme1\n    kavroctl replace physical_drive 0 /dev/nvme1\n",
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::replace
