// The single connection of a process to the management daemon.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "kavroapi.grpc.pb.h"

namespace kvapi {

inline constexpr std::chrono::seconds kConnectTimeout{3};
inline constexpr std::chrono::seconds kPingTimeout{1};
inline constexpr std::chrono::seconds kCallTimeout{300};

// Sets the daemon's port; refuses numbers outside 1 to 65535.
kv::Error SetPort(int32_t port);
int32_t Port();

// The shared client, connecting on first use; nullptr when no daemon process
// runs or the daemon cannot be reached within the connect timeout.
KavroAPI::Stub* GetAPIClient();

// The shared client's channel, for calls that read a reply unparsed.
std::shared_ptr<grpc::Channel> GetChannel();

// Closes the connection, if one was opened.
void CloseConnection();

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
kv::Error FromStatus(const grpc::Status& status);

// An invalid-argument error (code 3) naming the first text field of the
// message, nested ones included, that is not valid UTF-8; none when all are.
// Such a request cannot be encoded, and would fail with an empty message.
kv::Error CheckUtf8Fields(const google::protobuf::Message& message);

// One unary call with its own deadline, e.g.
//   Call(&KavroAPI::Stub::Version, client, request, &reply).
// A request with text that is not valid UTF-8 is refused without a call.
template <class Request, class Reply>
kv::Error Call(grpc::Status (KavroAPI::Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
               KavroAPI::Stub* client, const Request& request, Reply* reply,
               std::chrono::seconds timeout = kCallTimeout) {
  if (kv::Error err = CheckUtf8Fields(request)) return err;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + timeout);
  return FromStatus((client->*method)(&context, request, reply));
}

}  // namespace kvapi
