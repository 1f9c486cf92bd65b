/*
 * Checks how the JSON printed by kavroctl is turned into typed records. ReadEnvelope parses the
 * text and checks the outer object; its result then goes to a reader for the kind of record, such
 * as ReadPhysicalDrives or ReadDriveGroups. CountEvents instead takes the raw text and returns the
 * envelope and the severity counts together. Failures come back as errors whose wording is
 * compared in full in nearly all cases, so rewording a message means changing these tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "monitor/records.h"

namespace monitor {
namespace {

using Json = nlohmann::json;

// The second drive has the largest 64-bit capacity and "N/A" texts, to show that neither is
// altered on the way in.
const char* const kPhysicalDrives = R"({
  "ErrorCode": 0, "ErrorMessage": "",
  "Result": [
    {"PdId": 0, "DgId": "0", "Devpath": "/dev/nvme0n1", "Guid": "nqn.a", "Model": "M",
     "Capacity": 960197124096, "SlotId": "0", "State": "ONLINE", "Progress": "", "Status": "",
     "Numa": "0"},
    {"PdId": 1, "DgId": "0", "Devpath": "/dev/nvme1n1", "Guid": "nqn.b", "Model": "M",
     "Capacity": 18446744073709551615, "SlotId": "N/A", "State": "REBUILD",
     "Progress": "37.50%", "Status": "in-progress", "Numa": "N/A"}
  ]})";

TEST(MonitorRecordsTest, ReadsEnvelopeAndPhysicalDrives) {
  auto envelope = ReadEnvelope(kPhysicalDrives);
  // ASSERT and not EXPECT, since the lines below use the value, which is there only on success.
  ASSERT_TRUE(envelope.Ok()) << envelope.Err().Message();
  EXPECT_EQ(envelope->error_code, 0u);
  auto pds = ReadPhysicalDrives(envelope->result);
  ASSERT_TRUE(pds.Ok()) << pds.Err().Message();
  ASSERT_EQ(pds->size(), 2u);
  EXPECT_EQ((*pds)[1].pd_id, 1u);
  EXPECT_EQ((*pds)[1].capacity, 18446744073709551615ull);  // no detour through double
  EXPECT_EQ((*pds)[1].progress, "37.50%");
  // The reader keeps "N/A" as it stands; blanking it is left to the metrics.
  EXPECT_EQ((*pds)[1].slot_id, "N/A");
}

TEST(MonitorRecordsTest, FailedCommandAndDaemonDown) {
  // A command that failed still gives a valid envelope, so the read succeeds and the caller has to
  // look at the error code.
  auto down = ReadEnvelope(
      R"({"ErrorCode": 9, "ErrorMessage": "KAVRO service is not running", "Result": null})");
  ASSERT_TRUE(down.Ok());
  EXPECT_TRUE(DaemonNotAnswering(*down));
  EXPECT_TRUE(down->result.is_null());
  // The daemon answered, with an error of its own: not a daemon that is down.
  auto busy = ReadEnvelope(R"({"ErrorCode": 14, "ErrorMessage": "backend-busy", "Result": null})");
  ASSERT_TRUE(busy.Ok());
  EXPECT_FALSE(DaemonNotAnswering(*busy));
  // Code 9 alone does not mean that the daemon is down, because other failures share it. The
  // message has to match too.
  auto other9 = ReadEnvelope(
      R"({"ErrorCode": 9, "ErrorMessage": "output format 'x' not supported", "Result": null})");
  ASSERT_TRUE(other9.Ok());
  EXPECT_FALSE(DaemonNotAnswering(*other9));
}

TEST(MonitorRecordsTest, RejectsWhatIsNoRecord) {
  // Each row breaks one rule. 4294967296 is 2^32, one more than a 32-bit code can hold, and is
  // reported as out of range; -1 is reported as the wrong type.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "kavroctl printed no JSON record"},
      {"Unknown command foo", "kavroctl printed no JSON record"},
      {"[]", "the record is not a JSON object"},
      {R"({"ErrorMessage": "", "Result": null})", "the record: \"ErrorCode\" is missing"},
      {R"({"ErrorCode": -1, "ErrorMessage": "", "Result": null})",
       "the record: \"ErrorCode\" is not an unsigned integer"},
      {R"({"ErrorCode": 4294967296, "ErrorMessage": "", "Result": null})",
       "the record: \"ErrorCode\" is out of range"},
      {R"({"ErrorCode": 0, "ErrorMessage": ""})", "the record: \"Result\" is missing"},
  };
  for (const auto& c : cases) {
    auto got = ReadEnvelope(c.text);
    ASSERT_FALSE(got.Ok()) << c.text;
    EXPECT_EQ(got.Err().Message(), c.want) << c.text;
  }
}

TEST(MonitorRecordsTest, ShapeErrorsNameTheKey) {
  // Keys are read in a fixed order and the first bad one is reported. The row with DgId
  // 2147483648, one above the int32 maximum, has no Mode either, yet the range error wins because
  // DgId is read first.
  const struct {
    const char* result;
    const char* want;
  } cases[] = {
      {R"({})", "a drive group is not a JSON array"},
      {R"([{"DgId": 0}])", "a drive group: \"Mode\" is missing"},
      {R"([{"DgId": "0", "Mode": "RAID5"}])", "a drive group: \"DgId\" is not an integer"},
      {R"([{"DgId": 2147483648}])", "a drive group: \"DgId\" is out of range"},
      {R"([{"DgId": 0, "Mode": "RAID5", "VdNum": 1, "Capacity": -5}])",
       "a drive group: \"Capacity\" is not an unsigned integer"},
  };
  for (const auto& c : cases) {
    // Json::parse throws on malformed text, so every row must be valid JSON and wrong only in its
    // shape.
    auto got = ReadDriveGroups(Json::parse(c.result));
    ASSERT_FALSE(got.Ok()) << c.result;
    EXPECT_EQ(got.Err().Message(), c.want) << c.result;
  }
}

TEST(MonitorRecordsTest, ConsistencyCheckWithAndWithoutSubTasks) {
  // A null SubTasks reads as an empty list, not as an error.
  auto idle = ReadConsistencyCheck(Json::parse(R"({
    "ScheduleMode": "off", "ScheduleBaseTime": 0, "ExcludedDgs": null, "Policy": "",
    "NextScheduleTime": 0,
    "CurrentTask": {"Running": false, "StartedEpoch": 0, "EndEpoch": 0, "Policy": 0,
                    "CurIdx": 0, "SubTasks": null}})"));
  ASSERT_TRUE(idle.Ok()) << idle.Err().Message();
  EXPECT_FALSE(idle->running);
  EXPECT_TRUE(idle->sub_tasks.empty());

  // Only CurrentTask is given here: the schedule keys around it are not required.
  auto running = ReadConsistencyCheck(Json::parse(R"({
    "CurrentTask": {"Running": true, "StartedEpoch": 10, "EndEpoch": 0, "Policy": 1,
                    "CurIdx": 0, "SubTasks": [
      {"DgId": 2, "CurPos": 50, "EndPos": 200, "StartedEpoch": 10, "EndEpoch": 0,
       "Aborted": false}]}})"));
  ASSERT_TRUE(running.Ok()) << running.Err().Message();
  ASSERT_EQ(running->sub_tasks.size(), 1u);
  EXPECT_EQ(running->sub_tasks[0].dg_id, 2u);
  EXPECT_EQ(running->sub_tasks[0].cur_pos, 50u);

  // The number 1 is not accepted as true. The other keys of the task are missing too, but Running
  // is the one reported.
  auto bad = ReadConsistencyCheck(Json::parse(R"({"CurrentTask": {"Running": 1}})"));
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Err().Message(), "the current check task: \"Running\" is not a boolean");
}

TEST(MonitorRecordsTest, CountsSeveritiesOfTheResultOnly) {
  // A Severity key elsewhere (a message, a nested object) is not an event.
  auto tally = CountEvents(R"({"ErrorCode": 0, "ErrorMessage": "", "Result": [
    {"Id": 1, "Epoch": 5, "Severity": "INFO", "MessageVersion": 1, "EventType": 1,
     "Message": "Severity WARNING"},
    {"Id": 2, "Epoch": 6, "Severity": "ERROR", "Extra": {"Severity": "FATAL"}},
    {"Id": 3, "Epoch": 7, "Severity": "INFO"}]})");
  ASSERT_TRUE(tally.Ok()) << tally.Err().Message();
  // The nested FATAL and the WARNING inside a message add nothing, which leaves one ERROR and two
  // INFO.
  EXPECT_EQ(tally->counts, (EventCounts{{"ERROR", 1}, {"INFO", 2}}));
  EXPECT_EQ(tally->envelope.error_code, 0u);

  auto failed =
      CountEvents(R"({"ErrorCode": 2, "ErrorMessage": "Get Event List failed", "Result": null})");
  // Ok here means only that the record could be read. The failure of the command is in the
  // envelope, and the counts are empty.
  ASSERT_TRUE(failed.Ok());
  EXPECT_EQ(failed->envelope.error_code, 2u);
  EXPECT_EQ(failed->envelope.error_message, "Get Event List failed");
  EXPECT_TRUE(failed->counts.empty());

  // The text is cut off inside a string. Only part of the message is compared, so the byte
  // position is left open.
  auto torn = CountEvents(R"({"ErrorCode": 0, "ErrorMessage": "", "Result": [{"Severity": "IN)");
  ASSERT_FALSE(torn.Ok());
  EXPECT_NE(torn.Err().Message().find("invalid JSON at byte"), std::string::npos);
  // ReadEnvelope answers the same text with "the record is not a JSON object"; the two readers
  // word this case differently.
  auto no_record = CountEvents("[]");
  ASSERT_FALSE(no_record.Ok());
  EXPECT_EQ(no_record.Err().Message(), "the record: \"ErrorCode\" is missing");
}

}  // namespace
}  // namespace monitor
