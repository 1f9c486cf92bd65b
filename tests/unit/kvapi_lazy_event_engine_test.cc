#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include "kvapi/lazy_event_engine.h"

namespace {

using namespace std::chrono_literals;
using grpc_event_engine::experimental::CreateEventEngine;
using grpc_event_engine::experimental::EventEngineFactoryReset;

// gRPC's own engine needs the library started, as any channel has it.
class LazyEventEngine : public ::testing::Test {
 protected:
  void SetUp() override { grpc_init(); }
  void TearDown() override { grpc_shutdown(); }
};

long ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

// An engine no task reaches costs no thread; the first task starts gRPC's own
// engine and runs there, whether scheduled at once or later.
TEST_F(LazyEventEngine, StartsNoThreadUntilATaskNeedsOne) {
  if (!kvapi::InstallLazyEventEngine()) GTEST_SKIP() << "lever turned off in this build";
  const long before = ThreadCount();
  auto engine = CreateEventEngine();
  EventEngineFactoryReset();
  EXPECT_EQ(ThreadCount(), before);

  std::promise<std::thread::id> now;
  engine->Run([&] { now.set_value(std::this_thread::get_id()); });
  auto ran_now = now.get_future();
  ASSERT_EQ(ran_now.wait_for(10s), std::future_status::ready);
  EXPECT_NE(ran_now.get(), std::this_thread::get_id());
  EXPECT_GT(ThreadCount(), before);

  std::promise<void> later;
  engine->RunAfter(1ms, [&] { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
}

// A task handle it never gave out is not cancelled, and starts nothing.
TEST_F(LazyEventEngine, CancelBeforeAnyTaskStartsNothing) {
  if (!kvapi::InstallLazyEventEngine()) GTEST_SKIP() << "lever turned off in this build";
  const long before = ThreadCount();
  auto engine = CreateEventEngine();
  EventEngineFactoryReset();
  EXPECT_FALSE(engine->Cancel({{1, 2}}));
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
