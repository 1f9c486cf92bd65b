/*
 * Feeds typed arguments, dates and raw key bytes to the consistency check parsers and the hidden
 * key prompt, and compares values, error texts and codes. The parsers are called directly on
 * strings; ReadHiddenKey runs against a console that replays scripted bytes and collects what is
 * written. Dates depend on the local time zone, so those tests fix TZ before parsing. Most checks
 * are tables of rows, where an added case needs only a new row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "host/terminal/console.h"
#include "host/terminal/prompt.h"
#include "subcmd/cc_args.h"
#include "subcmd/describe/describe_consistency_check.h"
#include "subcmd/edit/hidden_key.h"
#include "tests/unit/testing.h"

namespace subcmd {
namespace {

// Sets TZ for one test and puts the previous value back.
struct ZoneGuard : testing_util::ScopedEnv {
  explicit ZoneGuard(const char* zone) : ScopedEnv("TZ", zone) {}
};

using Args = std::vector<std::string>;

// The leading schedule_mode word counts as an argument, so off needs 2 in all and a dated mode
// needs 4. Epochs are Berlin local time: 13:00 on 2022/05/01 is 11:00 UTC, or 1651402800. On
// 2023/3/26 the clocks skip from 2:00 to 3:00, so hour 2 does not exist; the expected 1679792400
// is 01:00 UTC, the moment of the change.
TEST(ParseScheduledModeTest, Cases) {
  ZoneGuard zone("Europe/Berlin");
  struct Case {
    Args args;
    kvapi::CCScheduleMode mode;
    uint64_t base;
    std::string error;
  } cases[] = {
      {{"schedule_mode", "daily", "2022/05/01", "13"}, kvapi::CCS_DAILY, 1651402800, ""},
      {{"schedule_mode", "off"}, kvapi::CCS_OFF, 0, ""},
      {{"schedule_mode", "continuously"}, kvapi::CCS_CONTINUOUSLY, 0, ""},
      {{"schedule_mode", "monthly", "+2023/3/26", "2"}, kvapi::CCS_MONTHLY, 1679792400, ""},
      {{"schedule_mode", "Daily", "2022/05/01", "13"}, {}, 0, "Unknown schedule_mode value: Daily"},
      {{"schedule_mode", "off", "2022/05/01"}, {}, 0, "Need exactly 2 arguments"},
      {{"schedule_mode", "weekly", "2022/05/01"}, {}, 0, "Need exactly 4 arguments"},
      {{"schedule_mode", "daily", "2023/02/30", "1"}, {}, 0, "Invalid date: 2023/02/30"},
      {{"schedule_mode", "daily", "2023/13/01", "1"}, {}, 0, "Invalid month: 13"},
      {{"schedule_mode", "daily", "2023/02/32", "1"}, {}, 0, "Invalid day: 32"},
      {{"schedule_mode", "daily", "x/02/01", "1"}, {}, 0, "Invalid year: x"},
      {{"schedule_mode", "daily", "2023/02/01", "24"}, {}, 0, "Invalid hour: 24"},
      {{"schedule_mode", "daily", "2023-02-01", "1"}, {}, 0, "Failed to parse date: 2023-02-01"},
  };
  for (const auto& c : cases) {
    auto got = ParseScheduledMode(c.args);
    const std::string label = c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : "");
    if (!c.error.empty()) {
      ASSERT_FALSE(got.Ok()) << label;
      EXPECT_EQ(got.Err().Message(), c.error);
      EXPECT_EQ(got.Err().Code(), 3u);
    } else {
      ASSERT_TRUE(got.Ok()) << label << ": " << got.Err().Message();
      EXPECT_EQ(got->mode, c.mode) << label;
      EXPECT_EQ(got->base_epoch, c.base) << label;
    }
  }
}

// Unlike the schedule parser, this one lets month and day roll over: 2022/13/01 is 2023/01/01, and
// 2022/03/00 is the last day of February. The same text gives different epochs by zone: midnight
// on 2022/05/20 comes six hours earlier in Shanghai than in Berlin.
TEST(ParseEventDateTest, LocalMidnightWithRollover) {
  struct Case {
    const char* zone;
    std::string text;
    int64_t want;  // -1: refused
  } cases[] = {
      {"Asia/Shanghai", "2022/05/20", 1652976000}, {"Europe/Berlin", "2022/05/20", 1652997600},
      {"Europe/Berlin", "2023/03/26", 1679785200},  // the day the clocks change
      {"Europe/Berlin", "2022/13/01", 1672527600}, {"Europe/Berlin", "2022/03/00", 1646002800},
      {"Europe/Berlin", "2022-05-20", -1},         {"Europe/Berlin", "2022/05", -1},
      {"Europe/Berlin", "2022/05/x", -1},          {"Europe/Berlin", "2022/05/99999999999", -1},
  };
  for (const auto& c : cases) {
    // Lives for one iteration, so each row is parsed in its own zone and the previous TZ is back
    // before the next.
    ZoneGuard zone(c.zone);
    auto got = ParseEventDate(c.text);
    if (c.want < 0) {
      ASSERT_FALSE(got.Ok()) << c.text;
      EXPECT_EQ(got.Err().Message(), "Failed to parse date: " + c.text);
      EXPECT_EQ(got.Err().Code(), 3u);
    } else {
      ASSERT_TRUE(got.Ok()) << c.text;
      EXPECT_EQ(*got, c.want) << c.zone << " " << c.text;
    }
  }
}

TEST(PolicyTest, SetAndStart) {
  EXPECT_EQ(*ParseSetPolicy({"policy", "auto_fix"}), kvapi::CCP_AUTO_FIX);
  EXPECT_EQ(ParseSetPolicy({"policy"}).Err().Message(), "Need exactly 2 arguments");
  EXPECT_EQ(ParseSetPolicy({"policy", "Auto_fix"}).Err().Message(),
            "Unknown consistency check policy: Auto_fix");
  // An empty start policy means CCP_NONE, but the word none is refused, so a caller has to leave
  // the policy blank to get it.
  EXPECT_EQ(*ParseStartPolicy(""), kvapi::CCP_NONE);
  EXPECT_EQ(*ParseStartPolicy("stop_on_error"), kvapi::CCP_STOP_ON_ERROR);
  EXPECT_EQ(ParseStartPolicy("none").Err().Message(), "Unknown consistency check policy: none");
}

// The second and third numbers give the percentage: 50 of 200 is 25.00%, 1 of 3 is 33.33%, and a
// total of 0 must print 0.00% without dividing by it. The first and third rows differ only in the
// final flag, which shows that Aborted wins over progress.
TEST(SubTaskStatusTest, Cases) {
  using describe::CCSubTask;
  EXPECT_EQ(describe::SubTaskStatus({0, 50, 200, 5, 0, true}), "Aborted");
  EXPECT_EQ(describe::SubTaskStatus({0, 0, 200, 0, 0, false}), "Pending");
  EXPECT_EQ(describe::SubTaskStatus({0, 50, 200, 5, 0, false}), "Checking (progress: 25.00%)");
  EXPECT_EQ(describe::SubTaskStatus({0, 1, 3, 5, 0, false}), "Checking (progress: 33.33%)");
  EXPECT_EQ(describe::SubTaskStatus({0, 0, 0, 5, 0, false}), "Checking (progress: 0.00%)");
  EXPECT_EQ(describe::SubTaskStatus({0, 200, 200, 5, 9, false}), "Completed");
}

// Hands out scripted bytes; fails at their end.
class ScriptedConsole : public host::terminal::Console {
 public:
  explicit ScriptedConsole(std::string bytes) : bytes_(bytes.begin(), bytes.end()) {}
  base::Result<int> ReadByte(int) override {
    // A script without a line end must finish with an error; otherwise a reader waiting for Enter
    // would never return.
    if (bytes_.empty()) return base::Error::Plain("end of input");
    // Goes through unsigned char so that bytes from 0x80 up stay positive; 0xff would otherwise
    // come out as -1 where char is signed.
    int c = static_cast<unsigned char>(bytes_.front());
    bytes_.pop_front();
    return c;
  }
  void Write(std::string_view text) override { written += text; }
  size_t Columns() override { return 80; }
  size_t Rows() override { return 24; }
  std::string written;

 private:
  std::deque<char> bytes_;
};

// Some literals are split in two because a hex escape takes every hex digit after it: \x7f
// followed directly by d would be read as one escape. In the last row the two Backspaces remove
// the two-byte é and then the f, leaving ca before the e.
TEST(ReadHiddenKeyTest, Cases) {
  struct Case {
    std::string typed, want;
    bool fails;
  } cases[] = {
      {"s3cret\r", "s3cret", false},
      {"abc\x7f\x7f"
       "d\n",
       "ad", false},
      {"wrong\x15right\r", "right", false},  // Ctrl-U starts over
      {std::string(600, 'k') + "\r", std::string(600, 'k'), false},
      {"\r", "", false},
      {"abc\x03", "", true},       // Ctrl-C
      {"abc\x04", "", true},       // Ctrl-D
      {"abc", "", true},           // input ends
      {"ab\x1b[Acd\r", "", true},  // an arrow key is refused
      {"ab\tcd\r", "", true},      // so is any other control
      {"ab\x1b[A\x15"
       "cd\r",
       "cd", false},  // unless Ctrl-U started afresh
      {"ab\xc2\x9b"
       "cd\r",
       "", true},              // a C1 control
      {"ab\xff\r", "", true},  // not UTF-8
      {"caf\xc3\xa9\x7f\x7f"
       "e\r",
       "cae", false},  // Backspace takes a whole character
  };
  for (const auto& c : cases) {
    ScriptedConsole console(c.typed);
    // Starts non-empty to show that the old value never survives: a failed read leaves the key
    // empty, not as it was.
    std::string key = "old";
    base::Error err = edit::ReadHiddenKey(console, "Enter Key: ", key);
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.typed;
    EXPECT_EQ(key, c.want) << c.typed;
    // Holds for failed reads too: the prompt line is ended whichever way the read finishes.
    EXPECT_EQ(console.written, "Enter Key: \n");  // nothing typed is echoed
  }
}

// A bad byte does not end the read at once. After an arrow key the rest of the line is still
// consumed, so Ctrl-C later on that line reports an interrupt, while Enter reports the invalid
// key.
TEST(ReadHiddenKeyTest, HowItFails) {
  struct Case {
    std::string typed;
    uint32_t code;  // 0: uncoded
    std::string message;
  } cases[] = {
      {"ab\x03", 0, "interrupt"},  // a cancel: the command reports it as such
      {"ab\x04", 0, "end of input"},
      {"ab\x1b[Ccd\x03", 0, "interrupt"},
      {"ab\x1b[Ccd\r", base::kCodeInvalidArgument,
       "Invalid key: control characters and escape sequences (arrow or function keys) are not "
       "allowed"},
      {"ab\xff\r", base::kCodeInvalidArgument, "Invalid key: not valid UTF-8"},
  };
  for (const auto& c : cases) {
    ScriptedConsole console(c.typed);
    std::string key;
    base::Error err = edit::ReadHiddenKey(console, "Enter Key: ", key);
    ASSERT_TRUE(err) << c.typed;
    // Cancels and end of input carry no code, so HasCode is asked first and 0 stands for its
    // absence.
    EXPECT_EQ(err.HasCode() ? err.Code() : 0, c.code) << c.typed;
    EXPECT_EQ(err.Message(), c.message) << c.typed;
    EXPECT_EQ(host::terminal::IsInterrupt(err), c.message == "interrupt") << c.typed;
  }
}

}  // namespace
}  // namespace subcmd
