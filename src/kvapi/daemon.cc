#include "kvapi/daemon.h"

#include <chrono>
#include <random>

#include "kvapi/connection.h"
#include "shared/liveness.h"

namespace kvapi {

base::Error CheckDaemon() {
  if (GetAPIClient() == nullptr) return NoDaemonError();
  std::mt19937 rng(
      static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  PingRequest request;
  request.set_seed(static_cast<uint32_t>(rng()));
  PingReply reply;
  const auto deadline = std::chrono::system_clock::now() + kPingTimeout;
  // Whatever fails the Ping or answers it wrong is no daemon of ours.
  if (Call(&KavroAPI::Stub::Ping, request, &reply, deadline) ||
      reply.seed() != (request.seed() ^ shared::kLivenessMask)) {
    return base::GeneralError(kNotRunning);
  }
  return {};
}

bool IsNotRunning(const base::Error& err) {
  return err.HasCode() && err.Code() == base::kCodeFailedPrecondition &&
         err.Message() == kNotRunning;
}

namespace daemon {

// Each is the generated stub's method of that name: a list whose types do
// not match the service fails to build here. (Reply is a type, which cannot
// be put in parentheses.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KVAPI_DEFINE_METHOD(Method, Request, Reply)                             \
  base::Error Method(const Request& request, Reply* reply, Deadline deadline) { \
    return Call(&KavroAPI::Stub::Method, request, reply, deadline);             \
  }
KVAPI_DAEMON_METHODS(KVAPI_DEFINE_METHOD)
#undef KVAPI_DEFINE_METHOD
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace daemon
}  // namespace kvapi
