/*
 * Asks the daemon for its events over the shared gRPC channel and decodes the answer without
 * building a whole reply message. FetchEvents receives the reply as a raw ByteBuffer, and
 * DecodeEventList then walks its wire format and hands over one parsed event per step. Decoding
 * can fail after some events were already handed over, so a caller has to look at the returned
 * error before it uses what its callback collected.
 */
#include "subcmd/list/event_fetch.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/channel.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include "kvapi/connection.h"

namespace subcmd::list {
namespace {

using google::protobuf::internal::WireFormatLite;

constexpr char kEventListMethod[] = "/kvapi.KavroAPI/EventList";

kv::Error BadReply() { return kv::Error::Plain("malformed EventList reply from the daemon"); }

}  // namespace

kv::Error DecodeEventList(google::protobuf::io::ZeroCopyInputStream& input,
                          const std::function<void(const kvapi::EventInfo&)>& on_event) {
  google::protobuf::io::CodedInputStream in(&input);
  kvapi::EventInfo event;
  const uint32_t event_tag = WireFormatLite::MakeTag(kvapi::EventListReply::kEventListFieldNumber,
                                                     WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  while (uint32_t tag = in.ReadTag()) {
    if (tag != event_tag) {
      // Skipping other fields lets a reply that carries additional ones still decode.
      if (!WireFormatLite::SkipField(&in, tag)) return BadReply();
      continue;
    }
    uint32_t length = 0;
    if (!in.ReadVarint32(&length)) return BadReply();
    // The limit stops the parser at the end of this event; the bytes after it belong to the reply.
    const auto limit = in.PushLimit(static_cast<int>(length));
    // Merging adds to what the message holds, so without Clear the keys of one event would stay
    // for the next.
    event.Clear();
    if (!event.MergeFromCodedStream(&in) || !in.ConsumedEntireMessage()) return BadReply();
    in.PopLimit(limit);
    on_event(event);
  }
  // ReadTag gives 0 at the end of the input and also on a broken tag; this check tells the two
  // apart.
  if (!in.ConsumedEntireMessage()) return BadReply();
  return {};
}

kv::Error FetchEvents(const kvapi::EventListRequest& request,
                      const std::function<void(const kvapi::EventInfo&)>& on_event) {
  std::shared_ptr<grpc::Channel> channel = kvapi::GetChannel();
  if (!channel) {
    return kvapi::FromStatus(grpc::Status(grpc::StatusCode::UNAVAILABLE, "no connection"));
  }
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + kvapi::kCallTimeout);
  const grpc::internal::RpcMethod method(kEventListMethod, grpc::internal::RpcMethod::NORMAL_RPC,
                                         channel);
  grpc::ByteBuffer reply;
  const grpc::Status status =
      grpc::internal::BlockingUnaryCall<kvapi::EventListRequest, grpc::ByteBuffer>(
          channel.get(), method, &context, request, &reply);
  // The code as the integer sent: neither ok() nor error_code() copes with
  // a code outside gRPC's enumeration.
  const uint32_t code = kvapi::StatusCodeOf(status);
  if (code != 0) {
    if (code == static_cast<uint32_t>(grpc::StatusCode::RESOURCE_EXHAUSTED)) {
      return kv::Error::Coded(
          code, status.error_message() +
                    " (the event list is too large for one reply; narrow it with --start-time, "
                    "--end-time or --severity, or prune it with delete event)");
    }
    return kvapi::FromStatus(status);
  }
  kv::Error err;
  {
    // The reader works on the buffer's memory, so its scope closes before the buffer is cleared.
    grpc::ProtoBufferReader reader(&reply);
    err = DecodeEventList(reader, on_event);
  }
  reply.Clear();
  return err;
}

}  // namespace subcmd::list
