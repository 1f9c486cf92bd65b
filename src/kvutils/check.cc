#include "kvutils/check.h"

#include <chrono>
#include <random>

#include "kvapi/connection.h"
#include "kvapi/connection_loopback.h"
#include "kvoutput/output.h"
#include "shared/liveness.h"

namespace kvutils {
namespace {

bool Answers(kvapi::KavroAPI::Stub* client) {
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

// None when root's daemon runs and answers Ping with the masked seed; else
// why it cannot be spoken to (code 9): someone other than root holds its
// place (kvapi::ForeignDaemonError), or "KAVRO service is not running".
kv::Error KavroServerError() {
  kvapi::KavroAPI::Stub* client = kvapi::GetAPIClient();
  if (client && Answers(client)) return {};
  if (!client) {
    if (const kv::Error& foreign = kvapi::ForeignDaemonError()) return foreign;
  }
  return kvoutput::GeneralError("KAVRO service is not running");
}

}  // namespace

bool CheckKavroServer() { return !KavroServerError(); }

kv::Error CommonCheck(cli::Command& cmd, const cli::Args&) {
  if (kv::Error err = KavroServerError()) {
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
