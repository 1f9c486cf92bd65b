// EventList with the reply decoded one event at a time from the received
// bytes, so that the events are never held twice in parsed form.
#pragma once

#include <functional>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace subcmd::list {

// Calls EventList and hands each event of the reply, in reply order, to
// on_event (the event is reused between calls).
kv::Error FetchEvents(const kvapi::EventListRequest& request,
                      const std::function<void(const kvapi::EventInfo&)>& on_event);

// Decodes an encoded EventListReply held in a ZeroCopyInputStream-readable
// buffer; exposed for tests.
kv::Error DecodeEventList(google::protobuf::io::ZeroCopyInputStream& input,
                          const std::function<void(const kvapi::EventInfo&)>& on_event);

}  // namespace subcmd::list
