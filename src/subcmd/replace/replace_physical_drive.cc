#include "subcmd/replace/replace_physical_drive.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/args.h"
#include "kvapi/connection.h"
#include "kvoutput/output.h"

namespace subcmd::replace {
namespace {

const std::vector<std::string> kAllowedPrefixes = {"/dev/nvme", "/dev/sd", "kavro.blk:", "t10.",
                                                   "naa.",      "nqn.",    "uuid.",      "eui."};

struct State {
  int32_t old_pd = 0;
  std::string new_dev;
};

kv::Error Fail(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

// A decimal number with an optional sign that fits 32 signed bits. Scanning
// left to right, the first fault decides; the texts are those of the other ID
// parsers.
kv::Result<int32_t> ParseInt32(const std::string& text) {
  const std::string quoted = common::QuoteText(text);
  auto syntax = [&] { return kv::Error::Plain("parsing " + quoted + ": invalid syntax"); };
  auto range = [&] { return kv::Error::Plain("parsing " + quoted + ": value out of range"); };
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  const bool negative = i == 1 && text[0] == '-';
  if (i == text.size()) return syntax();
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return syntax();
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return range();
    magnitude = magnitude * 10 + digit;
  }
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return range();
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& st) {
  if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
    return Fail(cmd, kvoutput::SyntaxError(msg));
  }
  auto id = ParseInt32(args[0]);
  if (!id.Ok()) {
    return Fail(cmd,
                kvoutput::SyntaxError("Specified incorrect PD ID format: " + id.Err().Message()));
  }
  if (std::string msg = common::CheckValidPrefix(kAllowedPrefixes, {args[1]}); !msg.empty()) {
    return Fail(cmd, kvoutput::SyntaxError(msg));
  }
  st.old_pd = *id;
  st.new_dev = args[1];
  return {};
}

kv::Error Run(cli::Command& cmd, const State& st) {
  kvapi::PhysicalDriveReplaceRequest request;
  request.set_old_pd(st.old_pd);
  request.set_new_dev_id(st.new_dev);
  kvapi::PhysicalDriveReplaceReply reply;
  kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::PhysicalDriveReplace, kvapi::GetAPIClient(),
                              request, &reply);
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

}  // namespace

std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd() {
  auto st = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>";
  cmd->aliases = {"pd"};
  cmd->short_text = cmd->long_text = "Replace a physical drive";
  cmd->example =
      "  # Replace PD0 with /dev/nvme1\n    kavroctl replace physical_drive 0 /dev/nvme1\n";
  cmd->pre_run = [st](cli::Command& c, const cli::Args& args) { return PreRun(c, args, *st); };
  cmd->run = [st](cli::Command& c, const cli::Args&) { return Run(c, *st); };
  return cmd;
}

}  // namespace subcmd::replace
