/*
 * Tests how rule strings of the form Method=ACTION become made-up outcomes for RPCs. Rules are
 * given to Add first; then Before, called ahead of a handler, sits out the delay and returns the
 * status to answer with, or nothing if the handler should run. ReplyText supplies a prepared reply
 * for a method, and EndDelays cuts the waiting short for a shutdown. Most tests call Faults
 * directly, while the last one sends its statuses through a real gRPC server and client to see
 * which codes survive the trip.
 */
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kavroapi.grpc.pb.h"
#include "sim/service/faults.h"

namespace sim {
namespace {

TEST(FaultsTest, RuleParsing) {
  // Each limit is tested on both sides: codes end at 4294967295 (2^32 - 1) and delays at
  // 2147483647 (2^31 - 1), and one more is refused. Method names are case-sensitive and must
  // exist. A reply's text is parsed when the rule is added, against that method's reply type, so
  // "*", which has no single type, cannot have one.
  struct Case {
    std::string rule;
    std::string error;  // empty: accepted
  } cases[] = {
      {"Ping=14:daemon busy", ""},
      {"Ping=0:", ""},
      {"*=5:", ""},
      {"PhysicalDriveCreate=4294967295:max", ""},
      {"Ping=9:a:b=c", ""},  // the message keeps its colons and equals signs
      {"Ping=delay:0", ""},
      {"Ping=delay:2147483647", ""},
      {"CCDescribe=crash", ""},
      {"Ping", "expected Method=CODE:MESSAGE"},
      {"=5:x", "no method name"},
      {"NoSuchMethod=5:x", "unknown method \"NoSuchMethod\""},
      {"ping=5:x", "unknown method \"ping\""},
      {"Ping=5", "expected Method=CODE:MESSAGE"},
      {"Ping=", "expected Method=CODE:MESSAGE"},
      {"Ping=:x", "expected Method=CODE:MESSAGE"},
      {"Ping=-1:x", "status code must be a decimal number"},
      {"Ping=+5:x", "status code must be a decimal number"},
      {"Ping=0x10:x", "status code must be a decimal number"},
      {"Ping=4294967296:x", "status code must be a decimal number"},
      {"Ping=delay:", "delay needs milliseconds"},
      {"Ping=delay:-5", "delay needs milliseconds"},
      {"Ping=delay:1.5", "delay needs milliseconds"},
      {"Ping=delay:2147483648", "delay needs milliseconds"},
      {"Ping=crash:now", "expected Method=CODE:MESSAGE"},
      {"PhysicalDriveDelete=reply:failed_pds {id: 5 code: 5 error_message: \"x\"}", ""},
      {"Version=reply:", ""},  // an empty reply
      {"*=reply:", "not for \"*\""},
      {"Version=reply:no_such_field: 1", "not a VersionReply in protobuf text format"},
  };
  for (const auto& c : cases) {
    // A new object for each rule, so that no case depends on rules added before it.
    Faults f;
    base::Error e = f.Add(c.rule);
    if (c.error.empty()) {
      EXPECT_FALSE(e) << c.rule << ": " << e.Message();
    } else {
      ASSERT_TRUE(e) << c.rule;
      // The error must quote the whole rule as well as the reason, so that a user with several
      // rules can find the bad one.
      EXPECT_NE(e.Message().find("bad fault rule \"" + c.rule + "\""), std::string::npos)
          << e.Message();
      EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
    }
  }
}

TEST(FaultsTest, Outcomes) {
  struct Case {
    std::string name;
    std::vector<std::string> rules;
    std::string method;
    // No value means that the handler answers. The code is a signed int, so 4294967295 is written
    // as -1, and the cast to uint32_t below turns it back.
    std::optional<std::pair<int, std::string>> want;
  } cases[] = {
      {"no rules", {}, "Ping", std::nullopt},
      {"other method", {"Version=14:x"}, "Ping", std::nullopt},
      {"own status", {"Ping=14:busy"}, "Ping", std::pair(14, "busy")},
      {"code above 16", {"Ping=400:odd"}, "Ping", std::pair(400, "odd")},
      {"largest code", {"Ping=4294967295:max"}, "Ping", std::pair(-1, "max")},
      {"code 0 answers OK", {"Ping=0:ignored"}, "Ping", std::pair(0, "")},
      {"wildcard", {"*=13:all"}, "EventList", std::pair(13, "all")},
      {"own wins over wildcard", {"*=13:all", "Ping=5:own"}, "Ping", std::pair(5, "own")},
      {"own wins in either order", {"Ping=5:own", "*=13:all"}, "Ping", std::pair(5, "own")},
      {"later status replaces", {"Ping=5:a", "Ping=6:b"}, "Ping", std::pair(6, "b")},
      {"delay keeps status", {"Ping=5:a", "Ping=delay:0"}, "Ping", std::pair(5, "a")},
      {"status after crash replaces it", {"Ping=crash", "Ping=5:a"}, "Ping", std::pair(5, "a")},
      {"delay only", {"Ping=delay:0"}, "Ping", std::nullopt},
  };
  // A method keeps one delay and one outcome, separately: a later status replaces an earlier
  // status or crash, while a delay leaves the outcome alone. Rules for "*" apply only where the
  // method has none of its own.
  for (const auto& c : cases) {
    Faults f;
    for (const auto& r : c.rules) ASSERT_FALSE(f.Add(r)) << r;
    auto got = f.Before(c.method);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      // Read as an integer: a code above 16 is no valid grpc::StatusCode.
      EXPECT_EQ(Faults::WireCode(*got), static_cast<uint32_t>(c.want->first)) << c.name;
      EXPECT_EQ(got->error_message(), c.want->second) << c.name;
    }
  }
}

TEST(FaultsTest, ReplyRuleAnswersInsteadOfTheHandler) {
  Faults f;
  ASSERT_FALSE(f.Add("*=13:all"));
  ASSERT_FALSE(f.Add("PhysicalDriveDelete=reply:failed_pds {id: 5}"));
  // Before returns nothing here, as it does without a rule, so a caller has to ask ReplyText as
  // well to tell the two apart.
  EXPECT_FALSE(f.Before("PhysicalDriveDelete").has_value());  // the reply wins over "*"
  ASSERT_NE(f.ReplyText("PhysicalDriveDelete"), nullptr);
  EXPECT_EQ(*f.ReplyText("PhysicalDriveDelete"), "failed_pds {id: 5}");
  EXPECT_EQ(f.ReplyText("Ping"), nullptr);
  ASSERT_FALSE(f.Add("PhysicalDriveDelete=9:later status"));  // a later outcome replaces it
  EXPECT_EQ(f.ReplyText("PhysicalDriveDelete"), nullptr);
  EXPECT_EQ(Faults::WireCode(*f.Before("PhysicalDriveDelete")), 9u);
}

TEST(FaultsTest, DelayComesFirst) {
  struct Case {
    std::vector<std::string> rules;
    std::string method;
    // The time must be at least min_ms and below max_ms. The upper limits leave room for a slow
    // machine yet still show a wrong delay: 1000 is below the wildcard's 5000, and 100 is below
    // the 150 meant for another method.
    int min_ms, max_ms;
  } cases[] = {
      {{"Ping=delay:150", "Ping=3:late"}, "Ping", 150, 5000},
      {{"*=delay:150"}, "Version", 150, 5000},
      // The method's own delay wins over the wildcard's.
      {{"*=delay:5000", "Ping=delay:0"}, "Ping", 0, 1000},
      {{"Ping=delay:150"}, "Version", 0, 100},
  };
  for (const auto& c : cases) {
    Faults f;
    for (const auto& r : c.rules) ASSERT_FALSE(f.Add(r)) << r;
    // The steady clock does not jump when the system time is set.
    auto start = std::chrono::steady_clock::now();
    f.Before(c.method);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, c.min_ms) << c.rules[0];
    EXPECT_LT(ms, c.max_ms) << c.rules[0];
  }
}

// What the shutdown relies on: a call asleep in a delay of ten minutes, and
// every one after it, answers UNAVAILABLE once the delays are ended.
TEST(FaultsTest, EndDelaysWakesTheSleepersAndSkipsLaterDelays) {
  Faults f;
  ASSERT_FALSE(f.Add("Ping=delay:600000"));
  // Written by the thread and read only after join, so it needs no lock.
  std::optional<grpc::Status> asleep;
  std::thread caller([&] { asleep = f.Before("Ping"); });
  // Gives the thread time to fall asleep. Should it be late, the test still passes, because calls
  // after EndDelays get the same answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.EndDelays();
  caller.join();
  // The second Before would sleep for ten minutes if the end of the delays did not last.
  for (const auto& got : {asleep, f.Before("Ping")}) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(got->error_message(), "the simulator is shutting down");
  }
  EXPECT_FALSE(f.Before("Version").has_value());  // no delay of its own: answers normally
}

TEST(FaultsDeathTest, CrashExits) {
  Faults f;
  ASSERT_FALSE(f.Add("*=crash"));
  ASSERT_FALSE(f.Add("Ping=7:own"));
  // The method's own status wins; every other method crashes.
  EXPECT_EQ(f.Before("Ping")->error_code(), grpc::StatusCode::PERMISSION_DENIED);
  // EXPECT_EXIT runs the call in a child process, so the crash ends the child and the test goes on
  // to check its exit status.
  EXPECT_EXIT(f.Before("Version"), ::testing::ExitedWithCode(Faults::kCrashExitStatus), "");
}

// What a C++ client receives: codes above 16 arrive unchanged up to the
// largest signed 32-bit number; beyond it grpc's header parser rejects the
// status and the client sees UNKNOWN.
class FaultyPing final : public kvapi::KavroAPI::Service {
 public:
  // Keeps only a pointer, so the Faults object must outlive the service; the test below declares
  // it first for that reason.
  explicit FaultyPing(const Faults* faults) : faults_(faults) {}
  grpc::Status Ping(grpc::ServerContext*, const kvapi::PingRequest* req,
                    kvapi::PingReply* reply) override {
    // The fault is asked before any work, and a status from it ends the call with the reply
    // untouched.
    if (auto s = faults_->Before("Ping")) return *s;
    reply->set_seed(req->seed());
    return grpc::Status::OK;
  }

 private:
  const Faults* faults_;
};

TEST(FaultsTest, StatusCodesOverTheWire) {
  // 2147483647 (2^31 - 1) is the last code to arrive unchanged. One more arrives as 2, UNKNOWN,
  // but its message still gets through.
  struct Case {
    std::string rule;
    uint32_t code;
    std::string message;
  } cases[] = {
      {"Ping=14:daemon busy", 14, "daemon busy"},
      {"Ping=16:unauthenticated", 16, "unauthenticated"},
      {"Ping=17:first above the standard codes", 17, "first above the standard codes"},
      {"Ping=1000:custom", 1000, "custom"},
      {"Ping=2147483647:int32 max", 2147483647u, "int32 max"},
      {"Ping=2147483648:beyond int32", 2, "beyond int32"},
      {"Ping=4294967295:max", 2, "max"},
  };
  for (const auto& c : cases) {
    Faults faults;
    ASSERT_FALSE(faults.Add(c.rule));
    FaultyPing service(&faults);
    int port = 0;
    grpc::ServerBuilder builder;
    // Port 0 lets the system choose a free port, which BuildAndStart stores in `port`, so parallel
    // runs do not collide.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    ASSERT_NE(server, nullptr);
    ASSERT_GT(port, 0);

    auto stub = kvapi::KavroAPI::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                                             grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    // A call that hangs fails after 10 s instead of blocking the test run.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    kvapi::PingRequest req;
    kvapi::PingReply reply;
    grpc::Status s = stub->Ping(&ctx, req, &reply);
    // WireCode gives the plain number, since codes above 16 have no name in grpc::StatusCode.
    EXPECT_EQ(Faults::WireCode(s), c.code) << c.rule;
    EXPECT_EQ(s.error_message(), c.message) << c.rule;
    server->Shutdown();
  }
}

}  // namespace
}  // namespace sim
