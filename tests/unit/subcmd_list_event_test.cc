/*
 * Checks how events are turned into output: ProcessMessage builds one text line from time,
 * severity and a catalogue message, SortedOrder gives the order to show events in, and
 * WriteEventsJson prints them in that order. Times are printed in the local zone, so the line test
 * fixes the zone first. The JSON test builds its expected text separately with nlohmann::json.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shared/event_severity.h"
#include "subcmd/list/list_event.h"

namespace subcmd::list {
namespace {

// Sets the process-wide time zone for the lifetime of the object. tzset() makes the C library take
// up the changed TZ; the destructor leaves TZ unset, whatever it held before.
class ShanghaiZone {
 public:
  ShanghaiZone() {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
  }
  ~ShanghaiZone() {
    ::unsetenv("TZ");
    ::tzset();
  }
};

// The literal has to parse, since the result is dereferenced at once.
kvutils::KavroEventMap Catalogue() {
  auto map = kvutils::ParseEventL10nMap(R"({
    "PD_FAILED": {"code": 1005, "messages": {"1": "PD${pd_id} failed", "2": "PD${pd_id} by ${who}"}}
  })");
  return std::move(*map);
}

// 1698796800 is midnight UTC on 2023-11-01, hence 08:00 at +0800. A missing code or version leaves
// the message empty but keeps the prefix. Type 0 bypasses the catalogue and prints the "detail"
// key as it is, placeholders included.
TEST(ProcessMessageTest, Lines) {
  ShanghaiZone zone;
  const kvutils::KavroEventMap catalogue = Catalogue();
  google::protobuf::Map<std::string, std::string> keys;
  keys["pd_id"] = "3";
  keys["detail"] = "free ${pd_id} text";
  struct Case {
    uint64_t type, version;
    std::string want;
  } cases[] = {
      {1005, 1, "[2023-11-01 08:00:00 +0800 CST][ERROR] PD3 failed"},
      {1005, 2, "[2023-11-01 08:00:00 +0800 CST][ERROR] PD3 by ${who}"},
      {1005, 9, "[2023-11-01 08:00:00 +0800 CST][ERROR] "},  // missing version
      {4242, 1, "[2023-11-01 08:00:00 +0800 CST][ERROR] "},  // missing code
      {0, 1, "[2023-11-01 08:00:00 +0800 CST][ERROR] free ${pd_id} text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessMessage("ERROR", 1698796800, c.type, keys, c.version, catalogue), c.want);
  }
  google::protobuf::Map<std::string, std::string> none;
  EXPECT_EQ(ProcessMessage("INFO", 1698796800, 0, none, 0, catalogue),
            "[2023-11-01 08:00:00 +0800 CST][INFO] ");
}

TEST(SeverityWordTest, Table) {
  EXPECT_STREQ(shared::SeverityWord(10), "INFO");
  EXPECT_STREQ(shared::SeverityWord(20), "WARNING");
  EXPECT_STREQ(shared::SeverityWord(30), "ERROR");
  EXPECT_STREQ(shared::SeverityWord(40), "CRITICAL");
  EXPECT_STREQ(shared::SeverityWord(50), "FATAL");
  EXPECT_STREQ(shared::SeverityWord(0), "UNKNOWN");
  // Only the exact steps have a word; 25 is not rounded to a neighbour.
  EXPECT_STREQ(shared::SeverityWord(25), "UNKNOWN");
}

TEST(SortedOrderTest, EpochThenIdStable) {
  std::vector<EventInfo> events = {
      {7, 200, "", 0, 0, "a"}, {5, 100, "", 0, 0, "b"}, {9, 100, "", 0, 0, "c"},
      {3, 200, "", 0, 0, "d"}, {3, 200, "", 0, 0, "e"},  // equal keys keep reply order
  };
  // The result holds indices and the events stay in place. Epoch 100 comes first with ids 5 and 9
  // (indices 1, 2), then epoch 200 with id 3 twice (3, 4) and id 7 (0).
  EXPECT_EQ(SortedOrder(events), (std::vector<uint32_t>{1, 2, 3, 4, 0}));
}

TEST(WriteEventsJsonTest, SameShapeAsTheReporter) {
  std::vector<EventInfo> events = {{2, 20, "INFO", 1, 1005, "b <&> \"q\""},
                                   {1, 10, "FATAL", 0, 0, "a"}};
  // The empty list is there to show that Result is then [] and not null.
  for (const auto& list : {events, std::vector<EventInfo>{}}) {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buf, &size);
    WriteEventsJson(out, list, SortedOrder(list));
    // The buffer and size of a memory stream are final only after a flush or close, so this comes
    // before they are read. The buffer is then ours to free.
    std::fclose(out);
    const std::string text(buf, size);
    std::free(buf);
    nlohmann::ordered_json want = {{"ErrorCode", 0}, {"ErrorMessage", ""}};
    want["Result"] = nlohmann::ordered_json::array();
    for (uint32_t i : SortedOrder(list)) {
      const EventInfo& e = list[i];
      want["Result"].push_back({{"Id", e.Id},
                                {"Epoch", e.Epoch},
                                {"Severity", e.Severity},
                                {"MessageVersion", e.MessageVersion},
                                {"EventType", e.EventType},
                                {"Message", e.Message}});
    }
    std::string expected = want.dump(4) + "\n";
    // The reporter's HTML-safe escapes.
    for (auto [from, to] : {std::pair{"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"}}) {
      // An escape is six characters long, so p moves past the one just inserted.
      for (size_t p = 0; (p = expected.find(from, p)) != std::string::npos; p += 6) {
        expected.replace(p, 1, to);
      }
    }
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
}  // namespace subcmd::list
