#include "kvapi/event_list.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/channel.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include "kvapi/connection.h"
#include "kvapi/daemon.h"

namespace kvapi {
namespace {

using google::protobuf::internal::WireFormatLite;

constexpr char kEventListMethod[] = "/kvapi.KavroAPI/EventList";

base::Error BadReply() { return base::Error::Plain("malformed EventList reply from the daemon"); }

}  // namespace

base::Error DecodeEventList(google::protobuf::io::ZeroCopyInputStream& input,
                            const std::function<void(const EventInfo&)>& on_event) {
  google::protobuf::io::CodedInputStream in(&input);
  EventInfo event;
  const uint32_t event_tag = WireFormatLite::MakeTag(EventListReply::kEventListFieldNumber,
                                                     WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  while (uint32_t tag = in.ReadTag()) {
    if (tag != event_tag) {
      if (!WireFormatLite::SkipField(&in, tag)) return BadReply();
      continue;
    }
    uint32_t length = 0;
    if (!in.ReadVarint32(&length)) return BadReply();
    const auto limit = in.PushLimit(static_cast<int>(length));
    event.Clear();
    if (!event.MergeFromCodedStream(&in) || !in.ConsumedEntireMessage()) return BadReply();
    in.PopLimit(limit);
    on_event(event);
  }
  if (!in.ConsumedEntireMessage()) return BadReply();
  return {};
}

namespace daemon {

base::Error EventList(const EventListRequest& request,
                      const std::function<void(const EventInfo&)>& on_event, Deadline deadline) {
  std::shared_ptr<grpc::Channel> channel = GetChannel();
  if (!channel) return NoDaemonError();
  grpc::ClientContext context;
  context.set_deadline(deadline);
  const grpc::internal::RpcMethod method(kEventListMethod, grpc::internal::RpcMethod::NORMAL_RPC,
                                         channel);
  grpc::ByteBuffer reply;
  const grpc::Status status = grpc::internal::BlockingUnaryCall<EventListRequest, grpc::ByteBuffer>(
      channel.get(), method, &context, request, &reply);
  // The code as the integer sent: neither ok() nor error_code() copes with
  // a code outside gRPC's enumeration.
  if (const uint32_t code = StatusCodeOf(status); code != 0) {
    return base::Error::Coded(code, status.error_message());
  }
  base::Error err;
  {
    grpc::ProtoBufferReader reader(&reply);
    err = DecodeEventList(reader, on_event);
  }
  reply.Clear();
  return err;
}

}  // namespace daemon
}  // namespace kvapi
