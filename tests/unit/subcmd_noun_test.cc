/*
 * Checks that NewNounCmd turns a NounSpec into a command whose hooks share one State and whose
 * outcomes are reported and returned as errors. The fixture builds a small command tree, and the
 * tests set the wanted outcome in the State, call pre_run or run directly, and compare the
 * captured output. No command line is parsed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cli/command.h"
#include "kvoutput/output.h"
#include "subcmd/noun.h"

namespace subcmd {
namespace {

// Counts the hook calls and holds the outcome each hook is to return, so a test can steer a
// command that is already built.
struct State {
  int pre_runs = 0;
  int runs = 0;
  kvoutput::Outcome pre_run_outcome;
  kvoutput::Outcome run_outcome;
};

struct Captured {
  std::string out, err;
};
// Runs fn and returns what it printed. gtest allows one capture per stream at a time, so calls
// must not be nested.
Captured Capture(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

// kavroctl -> delete -> thing, built from a NounSpec whose hooks return the
// outcomes the test sets through the State they see.
class NounTest : public testing::Test {
 protected:
  void SetUp() override {
    // The output format is one setting for the whole process and the tests change it; TearDown
    // puts this copy back.
    saved_format_ = kvoutput::FormatSetting();
    // The flags hook is used to get hold of the State: it runs while the command is being built,
    // so state_ is set before a test body starts.
    NounSpec<State> spec{
        .use = "thing <ID>",
        .short_text = "Delete a thing",
        .valid_args = {"a", "b"},
        .flags = [this](cli::Command&, State& st) { state_ = &st; },
        .pre_run =
            [](cli::Command&, const cli::Args&, State& st) {
              ++st.pre_runs;
              return st.pre_run_outcome;
            },
        .run =
            [](cli::Command&, State& st) {
              ++st.runs;
              return st.run_outcome;
            },
    };
    root_ = std::make_unique<cli::Command>();
    root_->use = "kavroctl";
    auto verb = std::make_unique<cli::Command>();
    verb->use = "delete";
    // thing_ points to the command inside the tree. Moving verb into root_ hands over ownership
    // without moving the object, so the pointer stays valid as long as root_ lives.
    thing_ = &verb->AddCommand(NewNounCmd(std::move(spec)));
    root_->AddCommand(std::move(verb));
  }
  void TearDown() override { kvoutput::FormatSetting() = saved_format_; }

  std::unique_ptr<cli::Command> root_;
  cli::Command* thing_ = nullptr;
  State* state_ = nullptr;
  std::string saved_format_;
};

TEST_F(NounTest, PassingPreRunPrintsNothingAndRunIsReportedOnce) {
  kvoutput::FormatSetting() = "json";
  EXPECT_EQ(thing_->valid_args, (std::vector<std::string>{"a", "b"}));
  // The spec gives no long text, so the short one takes its place.
  EXPECT_EQ(thing_->long_text, "Delete a thing");
  base::Error err;
  auto got = Capture([&] { err = thing_->pre_run(*thing_, {"a"}); });
  EXPECT_FALSE(err);
  EXPECT_EQ(got.out + got.err, "");

  // Set after pre_run and before run, which reads it only when called. In json format a failure
  // then shows up twice, as a line on stderr and as a record on stdout.
  state_->run_outcome = kvoutput::CommandPartialError("Failed to delete some things.");
  got = Capture([&] { err = thing_->run(*thing_, {"a"}); });
  EXPECT_EQ(err.Code(), base::kCodePartialFailure);
  EXPECT_EQ(got.err, "Delete thing failed: Failed to delete some things.\n");
  EXPECT_EQ(got.out,
            "{\n"
            "    \"ErrorCode\": 1001,\n"
            "    \"ErrorMessage\": \"Failed to delete some things.\",\n"
            "    \"Result\": null\n"
            "}\n");
  EXPECT_EQ(state_->pre_runs, 1);
  EXPECT_EQ(state_->runs, 1);
}

// In the default format the report goes to stderr alone. An outcome made with Line names its
// component, so T1 appears before "failed".
TEST_F(NounTest, FailingPreRunIsReportedAndItsErrorReturned) {
  kvoutput::FormatSetting() = "default";
  const struct {
    const char* label;
    kvoutput::Outcome outcome;
    const char* want_err;
  } cases[] = {
      {"record", kvoutput::SyntaxError("Requires no argument"),
       "Delete thing failed: Requires no argument\n"},
      {"line naming the component", kvoutput::Outcome::Line(kvoutput::GeneralError("busy"), "T1"),
       "Delete thing T1 failed: busy\n"},
  };
  for (const auto& c : cases) {
    // The command is reused, and each round replaces the outcome the hook will return.
    state_->pre_run_outcome = c.outcome;
    base::Error err;
    const auto got = Capture([&] { err = thing_->pre_run(*thing_, {"x"}); });
    EXPECT_EQ(got.err, c.want_err) << c.label;
    EXPECT_EQ(got.out, "") << c.label;
    EXPECT_EQ(err.Code(), c.outcome.err.Code()) << c.label;
    EXPECT_EQ(err.Message(), c.outcome.err.Message()) << c.label;
  }
}

}  // namespace
}  // namespace subcmd
