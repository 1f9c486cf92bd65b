/*
 * Feeds canned kavroctl JSON to the record readers and checks the fields or the error text that
 * come back. Text goes through ReadEnvelope first, which splits off the error code, and its result
 * member is then passed to a reader such as ReadPhysicalDrives; CountEvents takes the whole text
 * and does both steps itself. A reader's result must pass Ok() before it is dereferenced, hence
 * the ASSERT ahead of the field checks. Nearly all error texts are compared word for word, so
 * rewording a message means changing its row here.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/records.h"

namespace monitor {
namespace {

using Json = nlohmann::json;

// The second drive carries the edge values: the largest unsigned 64-bit capacity, N/A for SlotId
// and Numa, and the progress texts that the first drive leaves empty. DgId and SlotId are strings
// in this listing, while PdId and Capacity are numbers.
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
  ASSERT_TRUE(envelope.Ok()) << envelope.Err().Message();
  EXPECT_EQ(envelope->error_code, 0u);
  auto pds = ReadPhysicalDrives(envelope->result);
  ASSERT_TRUE(pds.Ok()) << pds.Err().Message();
  ASSERT_EQ(pds->size(), 2u);
  EXPECT_EQ((*pds)[1].pd_id, 1u);
  // A double has 53 bits of precision and would round this to 18446744073709551616, so equality to
  // the last digit shows that the integer was kept.
  EXPECT_EQ((*pds)[1].capacity, 18446744073709551615ull);  // no detour through double
  EXPECT_EQ((*pds)[1].progress, "37.50%");
  EXPECT_EQ((*pds)[1].slot_id, "N/A");
}

// A failed command is still a well-formed envelope, so ReadEnvelope succeeds and the caller has to
// look at the code. DaemonNotAnswering needs more than code 9: the third text has that code too,
// with a message about the output format, and counts as answered.
TEST(MonitorRecordsTest, FailedCommandAndDaemonDown) {
  auto down = ReadEnvelope(
      R"({"ErrorCode": 9, "ErrorMessage": "KAVRO service is not running", "Result": null})");
  ASSERT_TRUE(down.Ok());
  EXPECT_TRUE(DaemonNotAnswering(*down));
  EXPECT_TRUE(down->result.is_null());
  // The daemon answered, with an error of its own: not a daemon that is down.
  auto busy = ReadEnvelope(R"({"ErrorCode": 14, "ErrorMessage": "backend-busy", "Result": null})");
  ASSERT_TRUE(busy.Ok());
  EXPECT_FALSE(DaemonNotAnswering(*busy));
  auto other9 = ReadEnvelope(
      R"({"ErrorCode": 9, "ErrorMessage": "output format 'x' not supported", "Result": null})");
  ASSERT_TRUE(other9.Ok());
  EXPECT_FALSE(DaemonNotAnswering(*other9));
}

// Text that is not JSON gives one message, valid JSON of the wrong kind another. ErrorCode is held
// to 32 unsigned bits: -1 fails on its type and 4294967296, which is 2 to the 32nd, on its range.
// Result must be present even when it is null, so a missing key is told apart from a command with
// nothing to return.
TEST(MonitorRecordsTest, RejectsWhatIsNoRecord) {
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

// The first fault found is the one reported: the row with DgId 2147483648 also lacks Mode, yet
// only the range is named. That value is one above the largest signed 32-bit integer. DgId must be
// a number here, so the string form of the physical drive listing is refused.
TEST(MonitorRecordsTest, ShapeErrorsNameTheKey) {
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
    // Json::parse throws on malformed text, so the rows must be valid JSON that is wrong in shape
    // only.
    auto got = ReadDriveGroups(Json::parse(c.result));
    ASSERT_FALSE(got.Ok()) << c.result;
    EXPECT_EQ(got.Err().Message(), c.want) << c.result;
  }
}

// SubTasks is null while idle and an array while a check runs; null has to read as an empty list,
// not as a wrong type. The second text leaves out the schedule keys altogether, which shows that
// the reader does not require them.
TEST(MonitorRecordsTest, ConsistencyCheckWithAndWithoutSubTasks) {
  auto idle = ReadConsistencyCheck(Json::parse(R"({
    "ScheduleMode": "off", "ScheduleBaseTime": 0, "ExcludedDgs": null, "Policy": "",
    "NextScheduleTime": 0,
    "CurrentTask": {"Running": false, "StartedEpoch": 0, "EndEpoch": 0, "Policy": 0,
                    "CurIdx": 0, "SubTasks": null}})"));
  ASSERT_TRUE(idle.Ok()) << idle.Err().Message();
  EXPECT_FALSE(idle->running);
  EXPECT_TRUE(idle->sub_tasks.empty());

  auto running = ReadConsistencyCheck(Json::parse(R"({
    "CurrentTask": {"Running": true, "StartedEpoch": 10, "EndEpoch": 0, "Policy": 1,
                    "CurIdx": 0, "SubTasks": [
      {"DgId": 2, "CurPos": 50, "EndPos": 200, "StartedEpoch": 10, "EndEpoch": 0,
       "Aborted": false}]}})"));
  ASSERT_TRUE(running.Ok()) << running.Err().Message();
  ASSERT_EQ(running->sub_tasks.size(), 1u);
  EXPECT_EQ(running->sub_tasks[0].dg_id, 2u);
  EXPECT_EQ(running->sub_tasks[0].cur_pos, 50u);

  // A number is not taken for a boolean, and the message names the inner object that holds the
  // key.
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
  // Counting the nested FATAL would add a third entry and fail the comparison of the whole map.
  EXPECT_EQ(tally->counts, (EventCounts{{"ERROR", 1}, {"INFO", 2}}));
  EXPECT_EQ(tally->envelope.error_code, 0u);

  // A failed command is no failure of CountEvents: the tally is Ok, with the code and message in
  // its envelope and no counts. A caller must look at the envelope before reading an empty map as
  // no events.
  auto failed =
      CountEvents(R"({"ErrorCode": 2, "ErrorMessage": "Get Event List failed", "Result": null})");
  ASSERT_TRUE(failed.Ok());
  EXPECT_EQ(failed->envelope.error_code, 2u);
  EXPECT_EQ(failed->envelope.error_message, "Get Event List failed");
  EXPECT_TRUE(failed->counts.empty());

  // Text cut off in the middle of a string must give an error and not a partial count. Only part
  // of the message is compared, which leaves the byte offset open.
  auto torn = CountEvents(R"({"ErrorCode": 0, "ErrorMessage": "", "Result": [{"Severity": "IN)");
  ASSERT_FALSE(torn.Ok());
  EXPECT_NE(torn.Err().Message().find("invalid JSON at byte"), std::string::npos);
  // ReadEnvelope calls this same text not a JSON object; CountEvents reports the missing key
  // instead.
  auto no_record = CountEvents("[]");
  ASSERT_FALSE(no_record.Ok());
  EXPECT_EQ(no_record.Err().Message(), "the record: \"ErrorCode\" is missing");
}

// The rows of describe physical_drive's SMARTLog, as the client prints them.
Json SmartLog(const std::map<std::string, std::string>& changed = {}) {
  // An entry in changed replaces the value of the row with that name, and the value (none) drops
  // the row, so a test can break one row and leave the other 21 intact. A name that is not in this
  // list is ignored without notice, so a misspelt key would leave the log unchanged.
  std::vector<std::pair<std::string, std::string>> rows = {
      {"Critical Warning", "4"},
      {"Composite Temperature", "35\u00b0C (308 Kelvin)"},
      {"Available Spare", "42%"},
      {"Available Spare Threshold", "10%"},
      {"Percentage Used", "103%"},
      {"Endurance Group Critical Warning Summary", "0"},
      {"Data Units Read", "18446744073709551621"},
      {"Data Units Written", "7"},
      {"Host Read Commands", "8"},
      {"Host Write Commands", "9"},
      {"Controller Busy Time", "10"},
      {"Power Cycles", "11"},
      {"Power On Hours", "12"},
      {"Unsafe Shutdown", "13"},
      {"Media and Data Integrity Errors", "113"},
      {"Number of Error Information Log Entries", "2048"},
      {"Warning Composite Temperature Time", "15"},
      {"Critical Composite Temperature Time", "16"},
      {"Thermal Management T1 Transition Count", "0"},
      {"Thermal Management T2 Transition Count", "0"},
      {"Thermal Management T1 Total Time", "0"},
      {"Thermal Management T2 Total Time", "0"},
  };
  Json out = Json::array();
  for (auto& [k, v] : rows) {
    if (changed.count(k)) v = changed.at(k);
    if (v != "(none)") out.push_back({{"k", k}, {"v", v}});
  }
  return out;
}

// The rows are texts with units, and the number at the front is what counts: 35 comes from the
// temperature row and 42 from 42%. Percentage Used is not capped at 100 and keeps its 103.
TEST(MonitorRecordsTest, ReadsTheSmartLogRows) {
  auto health = ReadDriveHealth({{"PdId", 3}, {"SMARTLog", SmartLog()}});
  ASSERT_TRUE(health.Ok()) << health.Err().Message();
  ASSERT_TRUE(health->has_value());
  const DriveHealth& h = **health;
  EXPECT_EQ(h.pd_id, 3);
  EXPECT_EQ(h.critical_warning, 4u);
  EXPECT_EQ(h.temperature_celsius, 35u);
  EXPECT_EQ(h.available_spare_percent, 42u);
  EXPECT_EQ(h.spare_threshold_percent, 10u);
  EXPECT_EQ(h.percentage_used, 103u);
  // The row holds 2 to the 64th plus 5, which does not fit 64 bits. Both sides round to the same
  // double, so the last digits are not checked.
  EXPECT_EQ(h.data_units_read, 18446744073709551621.0);
  EXPECT_EQ(h.controller_busy_minutes, 10);
  EXPECT_EQ(h.power_on_hours, 12);
  EXPECT_EQ(h.media_errors, 113);
  EXPECT_EQ(h.error_log_entries, 2048);
  EXPECT_EQ(h.warning_temperature_minutes, 15u);
  EXPECT_EQ(h.critical_temperature_minutes, 16u);

  // An MD-backed PD has no log.
  auto md = ReadDriveHealth({{"PdId", 40}, {"SMARTLog", nullptr}});
  // A null log is a success without a value, unlike the missing key in the table below, which is
  // an error.
  ASSERT_TRUE(md.Ok());
  EXPECT_FALSE(md->has_value());

  // The number must stand at the start of the text, so %42 is refused where 42% is read. Critical
  // Warning is held to 32 bits, whose largest value 4294967296 exceeds by one.
  const struct {
    Json result;
    const char* want;
  } bad[] = {
      {{{"PdId", 1}}, "a physical drive: \"SMARTLog\" is missing"},
      {{{"PdId", 1}, {"SMARTLog", "x"}}, "a physical drive: \"SMARTLog\" is not an array"},
      {{{"PdId", 1}, {"SMARTLog", SmartLog({{"Power Cycles", "(none)"}})}},
       "the SMART log has no \"Power Cycles\" row"},
      {{{"PdId", 1}, {"SMARTLog", SmartLog({{"Available Spare", "%42"}})}},
       R"(the SMART log's "Available Spare" is not a number: "%42")"},
      {{{"PdId", 1}, {"SMARTLog", SmartLog({{"Critical Warning", "4294967296"}})}},
       "the SMART log's \"Critical Warning\" is out of range"},
      {{{"PdId", 1}, {"SMARTLog", Json::array({{{"k", "x"}}})}},
       "a SMART log row: \"v\" is missing"},
  };
  for (const auto& c : bad) {
    auto got = ReadDriveHealth(c.result);
    ASSERT_FALSE(got.Ok()) << c.want;
    EXPECT_EQ(got.Err().Message(), c.want);
  }
}

}  // namespace
}  // namespace monitor
