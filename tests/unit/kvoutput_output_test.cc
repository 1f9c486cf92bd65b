/*
 * Checks how the outcome of a command is printed: status lines go to stderr, and a record goes to
 * stdout, as a table in the default format or as a JSON envelope. The fixture builds a small
 * command tree, because the words of a status line come from a command and its place in that tree.
 * Its tests set the format through FormatSetting, run OutputCommandResult inside Capture, and
 * compare both streams literally. ErrorTest covers the codes and messages that end up in the
 * envelope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "kvoutput/output.h"

namespace kvoutput {
namespace {

std::unique_ptr<cli::Command> NewCommand(const std::string& use) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = use;
  return cmd;
}

// kavroctl -> list -> physical_drive, version, create -> drive_group, ...
class OutputTest : public testing::Test {
 protected:
  // The subcommands of list, create and start are attached before that command joins root_. Moving
  // a unique_ptr leaves the Command itself where it is, so the raw pointers taken along the way
  // stay valid after the parent has been handed over.
  void SetUp() override {
    root_ = NewCommand("kavroctl");
    auto list = NewCommand("list");
    auto pd = NewCommand("physical_drive [flags]");
    pd->aliases = {"pd"};
    physical_drive_ = &list->AddCommand(std::move(pd));
    list_ = &root_->AddCommand(std::move(list));
    version_ = &root_->AddCommand(NewCommand("version"));
    auto create = NewCommand("create");
    drive_group_ = &create->AddCommand(NewCommand("drive_group"));
    root_->AddCommand(std::move(create));
    auto start = NewCommand("start");
    consistency_check_ = &start->AddCommand(NewCommand("consistency_check"));
    many_underscores_ = &start->AddCommand(NewCommand("a_b_c_d_e"));
    root_->AddCommand(std::move(start));
    // FormatSetting gives a reference to a setting that outlives the test, so it is put back in
    // TearDown; otherwise json from one test would reach the next.
    saved_format_ = FormatSetting();
  }
  void TearDown() override { FormatSetting() = saved_format_; }

  struct Captured {
    std::string out, err;
  };
  // GoogleTest allows one capture per stream at a time, so calls can't be nested and both streams
  // are collected before returning. It redirects the file descriptors, which is why text from
  // fputs is caught too.
  static Captured Capture(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
  }

  // Owns the whole tree; the raw pointers below point into it and must not be used after it is
  // gone.
  std::unique_ptr<cli::Command> root_;
  cli::Command* list_ = nullptr;
  cli::Command* physical_drive_ = nullptr;
  cli::Command* version_ = nullptr;
  cli::Command* drive_group_ = nullptr;
  cli::Command* consistency_check_ = nullptr;
  cli::Command* many_underscores_ = nullptr;
  std::string saved_format_;
};

// The word is the parent's name with a capital, or the command's own when it has no parent; the
// type is the command's name with underscores turned into spaces. Only the first three are
// replaced, so a_b_c_d_e gives a b c d_e. The usage text after the name, as in physical_drive
// [flags], does not show.
TEST_F(OutputTest, NamesCommandWordAndComponentType) {
  const struct {
    cli::Command* cmd;
    const char* word;
    const char* type;
  } cases[] = {
      {physical_drive_, "List", "physical drive"},
      {drive_group_, "Create", "drive group"},
      {consistency_check_, "Start", "consistency check"},
      {many_underscores_, "Start", "a b c d_e"},  // at most three underscores
      {version_, "Kavroctl", "version"},
      {list_, "Kavroctl", "list"},  // a failing verb
      {root_.get(), "Kavroctl", "kavroctl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandWord(*c.cmd), c.word) << c.cmd->use;
    EXPECT_EQ(ComponentType(*c.cmd), c.type) << c.cmd->use;
  }
}

// A coded error gives back its own code and a plain one gives 2. No error gives 0 with an empty
// message.
TEST(ErrorTest, ConstructorsAndExtraction) {
  const struct {
    base::Error err;
    uint32_t code;
    const char* message;
  } cases[] = {
      {base::Error(), 0, ""},
      {SyntaxError("bad flag"), 3, "bad flag"},
      {NonExistError("DG 3 does not exist"), 5, "DG 3 does not exist"},
      {GeneralError("KAVRO service is not running"), 9, "KAVRO service is not running"},
      {CommandPartialError("Failed to delete some PDs."), 1001, "Failed to delete some PDs."},
      {base::Error::Coded(14, "connection refused"), 14, "connection refused"},
      {base::Error::Plain("open /x: no such file or directory"), 2,
       "open /x: no such file or directory"},
  };
  for (const auto& c : cases) {
    const auto [code, message] = ExtractCodeMessage(c.err);
    EXPECT_EQ(code, c.code) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

// The table needs both a record and a printer; a printer alone is not run. An error doesn't hold
// it back: a partial failure prints the table and the failed line. The status line appears in
// every case, and a failure message gets no full stop added.
TEST_F(OutputTest, RecordInDefaultFormat) {
  const Json result = Json::object({{"PdId", 1}});
  int printed = 0;
  auto printer = [&] {
    ++printed;
    std::fputs("TABLE\n", stdout);
  };
  const struct {
    const char* label;
    const char* format;
    base::Error err;
    std::optional<Json> result;
    bool with_printer;
    const char* want_out;
    const char* want_err;
  } cases[] = {
      {"result and printer", "default", base::Error(), result, true, "TABLE\n",
       "List physical drive successfully.\n"},
      {"result without printer", "default", base::Error(), result, false, "",
       "List physical drive successfully.\n"},
      {"printer without result", "default", base::Error(), std::nullopt, true, "",
       "List physical drive successfully.\n"},
      {"failure with partial result", "default", CommandPartialError("Failed to delete some PDs."),
       result, true, "TABLE\n", "List physical drive failed: Failed to delete some PDs.\n"},
      {"failure", "default", GeneralError("KAVRO service is not running"), std::nullopt, true, "",
       "List physical drive failed: KAVRO service is not running\n"},
      {"other format counts as default", "yaml", base::Error(), result, true, "TABLE\n",
       "List physical drive successfully.\n"},
  };
  for (const auto& c : cases) {
    FormatSetting() = c.format;
    printed = 0;
    Outcome outcome(c.err);
    outcome.record = c.result;
    // Left empty otherwise, as for a command that has no table to print.
    if (c.with_printer) outcome.print_default = printer;
    const auto got = Capture([&] { OutputCommandResult(*physical_drive_, outcome); });
    EXPECT_EQ(got.out, c.want_out) << c.label;
    EXPECT_EQ(got.err, c.want_err) << c.label;
  }
}

TEST_F(OutputTest, RecordInJsonFormat) {
  const Json result = Json::object({{"Name", "<dg&1>"}, {"Ids", Json::array()}});
  const struct {
    const char* label;
    base::Error err;
    std::optional<Json> result;
    const char* want_out;
    const char* want_err;
  } cases[] = {
      {"failure without result", GeneralError("KAVRO service is not running"), std::nullopt,
       "{\n"
       "    \"ErrorCode\": 9,\n"
       "    \"ErrorMessage\": \"KAVRO service is not running\",\n"
       "    \"Result\": null\n"
       "}\n",
       "List physical drive failed: KAVRO service is not running\n"},
      {"success without result", base::Error(), std::nullopt,
       "{\n"
       "    \"ErrorCode\": 0,\n"
       "    \"ErrorMessage\": \"\",\n"
       "    \"Result\": null\n"
       "}\n",
       "List physical drive successfully.\n"},
      {"success with result", base::Error(), result,
       "{\n"
       "    \"ErrorCode\": 0,\n"
       "    \"ErrorMessage\": \"\",\n"
       "    \"Result\": {\n"
       "        \"Name\": \"\\u003cdg\\u00261\\u003e\",\n"
       "        \"Ids\": []\n"
       "    }\n"
       "}\n",
       "List physical drive successfully.\n"},
      {"partial failure", CommandPartialError("Failed to delete some PDs."), result,
       "{\n"
       "    \"ErrorCode\": 1001,\n"
       "    \"ErrorMessage\": \"Failed to delete some PDs.\",\n"
       "    \"Result\": {\n"
       "        \"Name\": \"\\u003cdg\\u00261\\u003e\",\n"
       "        \"Ids\": []\n"
       "    }\n"
       "}\n",
       "List physical drive failed: Failed to delete some PDs.\n"},
      {"plain error", base::Error::Plain("open x: permission denied"), std::nullopt,
       "{\n"
       "    \"ErrorCode\": 2,\n"
       "    \"ErrorMessage\": \"open x: permission denied\",\n"
       "    \"Result\": null\n"
       "}\n",
       "List physical drive failed: open x: permission denied\n"},
      {"unencodable result", base::Error(), Json(std::nan("")), "\n",
       "List physical drive successfully.\n"},
  };
  FormatSetting() = "json";
  for (const auto& c : cases) {
    bool printed = false;
    Outcome outcome(c.err);
    outcome.record = c.result;
    // Set in every case, so that the check on printed shows the table printer stays out of JSON
    // output even when there is a record.
    outcome.print_default = [&] { printed = true; };
    const auto got = Capture([&] { OutputCommandResult(*physical_drive_, outcome); });
    EXPECT_EQ(got.out, c.want_out) << c.label;
    EXPECT_EQ(got.err, c.want_err) << c.label;
    EXPECT_FALSE(printed) << c.label;
  }
}

struct CreateResult {
  std::string name;
};
// In the same namespace as CreateResult, so that argument-dependent lookup can find it from a
// template in output.h.
Json ToJson(const CreateResult& r) { return Json::object({{"Name", r.name}}); }

// The outcome keeps the result: the printer runs after the command's own
// copy is gone.
TEST_F(OutputTest, ResultOutcomeKeepsItsResultForThePrinter) {
  auto printer = [](cli::Command& cmd, const CreateResult& r) {
    PrintStatusLine(cmd, base::Error(), r.name);
  };
  auto outcome_of = [&] {
    CreateResult result{"DG2"};
    return Outcome::Result(*drive_group_, base::Error(), result, printer);
  };

  FormatSetting() = "default";
  // The command's own line comes first and then the one from the printer, which takes the name DG2
  // from the result.
  auto got = Capture([&] { OutputCommandResult(*drive_group_, outcome_of()); });
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err,
            "Create drive group successfully.\n"
            "Create drive group DG2 successfully.\n");

  FormatSetting() = "json";
  got = Capture([&] { OutputCommandResult(*drive_group_, outcome_of()); });
  EXPECT_EQ(got.out,
            "{\n"
            "    \"ErrorCode\": 0,\n"
            "    \"ErrorMessage\": \"\",\n"
            "    \"Result\": {\n"
            "        \"Name\": \"DG2\"\n"
            "    }\n"
            "}\n");
  // One line only: the printer, and the line it writes, are skipped in JSON.
  EXPECT_EQ(got.err, "Create drive group successfully.\n");

  // A vector result is the list of its elements' records.
  const std::vector<CreateResult> list = {{"a"}, {"b"}};
  const Outcome listed =
      Outcome::Result(*drive_group_, base::Error(), list, [](cli::Command&, const auto&) {});
  EXPECT_EQ(*listed.record, Json::parse(R"([{"Name": "a"}, {"Name": "b"}])"));
}

// Each line carries its own error, and only the lines are printed: the outcome's overall error
// adds nothing, which is why the third line repeats some failed. CommandWords replaces the words
// taken from the command. With no lines nothing is printed, not even success.
TEST_F(OutputTest, StatusLinesOnlyInEveryFormat) {
  const struct {
    const char* label;
    Outcome outcome;
    const char* want_err;
  } cases[] = {
      {"one line naming the component", Outcome::Line(base::Error(), "DG2"),
       "Create drive group DG2 successfully.\n"},
      {"one line without a name", Outcome::Line(base::Error::Plain("disk gone")),
       "Create drive group failed: disk gone\n"},
      {"failure naming the component", Outcome::Line(base::Error::Coded(6, "name exists"), "DG2"),
       "Create drive group DG2 failed: name exists\n"},
      {"several lines, one with other words",
       Outcome::Lines(CommandPartialError("some failed"),
                      {{base::Error(), "PD0 (nqn.a)", std::nullopt},
                       {base::Error::Coded(6, "busy"), "", CommandWords{"List", "physical drive"}},
                       {CommandPartialError("some failed"), "", std::nullopt}}),
       "Create drive group PD0 (nqn.a) successfully.\n"
       "List physical drive failed: busy\n"
       "Create drive group failed: some failed\n"},
      {"no line at all", Outcome::Lines(base::Error(), {}), ""},
  };
  // Both formats run on the same outcomes, so printing one must not use it up.
  for (const char* format : {"default", "json"}) {
    FormatSetting() = format;
    for (const auto& c : cases) {
      const auto got = Capture([&] { OutputCommandResult(*drive_group_, c.outcome); });
      EXPECT_EQ(got.err, c.want_err) << c.label << " " << format;
      EXPECT_EQ(got.out, "") << c.label << " " << format;
    }
  }
}

// Lines of an earlier step come before the command's own status line and
// record.
TEST_F(OutputTest, LinesBeforeARecord) {
  const base::Error err = base::Error::Plain("catalogue missing");
  Outcome outcome(err);
  // Adding a line does not turn this into a lines-only outcome: the command still gets its own
  // status line and, in JSON, an envelope with a null Result.
  outcome.lines.push_back({err, "", CommandWords{"Get", "Event List"}});
  FormatSetting() = "json";
  const auto got = Capture([&] { OutputCommandResult(*physical_drive_, outcome); });
  EXPECT_EQ(got.err,
            "Get Event List failed: catalogue missing\n"
            "List physical drive failed: catalogue missing\n");
  EXPECT_EQ(got.out,
            "{\n"
            "    \"ErrorCode\": 2,\n"
            "    \"ErrorMessage\": \"catalogue missing\",\n"
            "    \"Result\": null\n"
            "}\n");
}

TEST_F(OutputTest, StreamedRecordWritesItsOwnJson) {
  // The first callback writes the whole JSON text, with no envelope added around it, and the
  // second writes the default form. The status line still comes from OutputCommandResult in both.
  const Outcome outcome = Outcome::Streamed([] { std::fputs("{STREAMED}\n", stdout); },
                                            [] { std::fputs("LINES\n", stdout); });
  for (const auto& [format, want_out] :
       {std::pair{"json", "{STREAMED}\n"}, std::pair{"default", "LINES\n"}}) {
    FormatSetting() = format;
    const auto got = Capture([&] { OutputCommandResult(*physical_drive_, outcome); });
    EXPECT_EQ(got.out, want_out) << format;
    EXPECT_EQ(got.err, "List physical drive successfully.\n") << format;
  }
}

}  // namespace
}  // namespace kvoutput
