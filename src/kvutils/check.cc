#include "kvutils/check.h"

#include <chrono>
#include <random>

#include "kvapi/connection.h"
#include "kvoutput/output.h"
#include "shared/liveness.h"

namespace kvutils {

bool CheckKavroServer() {
  kvapi::KavroAPI::Stub* client = kvapi::GetAPIClient();
  if (!client) return false;
  std::mt19937 rng(
      static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  kvapi::PingRequest request;
  request.set_seed(static_cast<uint32_t>(rng()));
  kvapi::PingReply reply;
  if (kvapi::Call(&kvapi::KavroAPI::Stub::Ping, client, request, &reply, kvapi::kPingTimeout)) {
    return false;
  }
  return reply.seed() == (request.seed() ^ kvshared::kLivenessMask);
}

kv::Error CommonCheck(cli::Command& cmd, const cli::Args& args) {
  cli::Command& root = cmd.Root();
  if (root.persistent_pre_run) {
    if (kv::Error err = root.persistent_pre_run(cmd, args)) return err;
  }
  if (!CheckKavroServer()) {
    kv::Error err = kvoutput::GeneralError("KAVRO service is not running");
    kvoutput::OutputCommandResult(cmd, err);
    return err;
  }
  const std::string& format = kvoutput::FormatSetting();
  if (format == "json" || format == "default") return {};
  kv::Error err = kvoutput::GeneralError("output format '" + format + "' not supported");
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

std::string NumaNodeStr(int32_t node) { return node < 0 ? "N/A" : std::to_string(node); }

}  // namespace kvutils
