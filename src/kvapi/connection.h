// The single connection of a process to the management daemon, and the
// gRPC calls on it. Inside kvapi only: the layers above call the daemon
// through daemon.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "kavroapi.grpc.pb.h"
#include "kvapi/daemon.h"

namespace kvapi {

inline constexpr std::chrono::seconds kConnectTimeout{3};
inline constexpr std::chrono::seconds kPingTimeout{1};

// The shared client, connecting on first use; nullptr when no daemon of
// root's runs or it cannot be reached within the connect timeout (a later
// call tries again). The channel never reconnects: once its connection
// breaks, every call fails as the daemon not answering.
KavroAPI::Stub* GetAPIClient();

// The shared client's channel, for calls that read a reply unparsed.
std::shared_ptr<grpc::Channel> GetChannel();

inline constexpr char kNotRunning[] = "KAVRO service is not running";

// Why there is no client (code 9): someone other than root holds the
// daemon's place, or "KAVRO service is not running".
base::Error NoDaemonError();

// A call's status code as the integer the daemon sent, which may lie outside
// gRPC's enumeration.
uint32_t StatusCodeOf(const grpc::Status& status);

// Whether a call failed because its reply exceeded the client's limit (16 MiB
// for every method but EventList, 1 GiB for it).
bool IsReplyTooLarge(const grpc::Status& status);
inline constexpr char kReplyTooLargeHint[] =
    "the daemon's reply is larger than this client accepts";

// Turns a call's status into an error value (none on success); a reply over
// the limit carries kReplyTooLargeHint in parentheses after gRPC's text.
base::Error FromStatus(const grpc::Status& status);

// An invalid-argument error (code 3) naming the first text field of the
// message, nested ones included, that is not valid UTF-8; none when all are.
// Such a request cannot be encoded, and would fail with an empty message.
base::Error CheckUtf8Fields(const google::protobuf::Message& message);

// One unary call under a deadline, e.g.
//   Call(&KavroAPI::Stub::Version, request, &reply, deadline).
// A request with text that is not valid UTF-8 is refused without a call;
// without a client the call fails with NoDaemonError.
template <class Request, class Reply>
base::Error Call(grpc::Status (KavroAPI::Stub::*method)(grpc::ClientContext*, const Request&,
                                                        Reply*),
                 const Request& request, Reply* reply, Deadline deadline) {
  if (base::Error err = CheckUtf8Fields(request)) return err;
  KavroAPI::Stub* client = GetAPIClient();
  if (client == nullptr) return NoDaemonError();
  grpc::ClientContext context;
  context.set_deadline(deadline);
  return FromStatus((client->*method)(&context, request, reply));
}

}  // namespace kvapi
