// The EventList reply read one event at a time from its encoded bytes.
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/event_list.h"

namespace kvapi {
namespace {

TEST(DecodeEventListTest, EventsInReplyOrderAndMalformedReplies) {
  kvapi::EventListReply reply;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "event_list { id: 2 epoch: 20 severity: EVS_WARN event_keys { key: 'k' value: 'v' } } "
      "event_list { id: 1 epoch: 10 message_version: 3 event_type: 1005 }",
      &reply));
  std::string wire = reply.SerializeAsString();
  // Tag byte 0x10 is field 2 with wire type varint, and 0x01 is its value.
  wire += std::string("\x10\x01", 2);  // an unknown field is skipped
  std::vector<std::string> seen;
  google::protobuf::io::ArrayInputStream in(wire.data(), static_cast<int>(wire.size()));
  // The decoder hands each event to the callback and returns an error, which tests false on
  // success.
  ASSERT_FALSE(DecodeEventList(
      in, [&](const kvapi::EventInfo& e) { seen.push_back(e.ShortDebugString()); }));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "id: 2 epoch: 20 severity: EVS_WARN event_keys { key: \"k\" value: \"v\" }");
  EXPECT_EQ(seen[1], "id: 1 epoch: 10 message_version: 3 event_type: 1005");

  // Six bytes take away the two of the unknown field and the last four of the second event, whose
  // length prefix then promises more than is left. That must be reported as malformed and not as a
  // shorter list.
  const std::string truncated = wire.substr(0, wire.size() - 6);
  google::protobuf::io::ArrayInputStream bad(truncated.data(), static_cast<int>(truncated.size()));
  base::Error err = DecodeEventList(bad, [](const kvapi::EventInfo&) {});
  EXPECT_EQ(err.Message(), "malformed EventList reply from the daemon");
}

}  // namespace
}  // namespace kvapi
