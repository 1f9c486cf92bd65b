// The decoding half of daemon::EventList (daemon.h): an EventListReply read
// one event at a time from its encoded bytes.
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include <functional>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace kvapi {

// Hands each event of the encoded EventListReply in input, in reply order, to
// on_event (the event is reused between calls); unknown fields are skipped.
base::Error DecodeEventList(google::protobuf::io::ZeroCopyInputStream& input,
                            const std::function<void(const EventInfo&)>& on_event);

}  // namespace kvapi
