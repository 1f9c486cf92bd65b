// One test per version-tied piece of kvapi/grpc_internals.h.
#include <google/protobuf/descriptor.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include "kavroapi.pb.h"
#include "kvapi/connection.h"  // StatusCodeOf
#include "kvapi/grpc_internals.h"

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

// The code is read from where gRPC keeps it, for every code of its own.
TEST(StatusCodeOf, ReadsTheCodeOfEveryStatus) {
  for (int code = 0; code <= 16; ++code) {
    const grpc::Status status(static_cast<grpc::StatusCode>(code), "message");
    EXPECT_EQ(kvapi::StatusCodeOf(status), static_cast<uint32_t>(code));
  }
}

// protoc's registration of the schema before main is gone from the generated
// code: a fresh process (the death test runs one) finds the schema in the
// generated pool only once something has reflected on a message.
TEST(LazyDescriptors, SchemaRegisteredOnFirstReflectionOnly) {
#if !KAVRO_LAZY_DESCRIPTORS
  GTEST_SKIP() << "lever turned off in this build";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto* pool = google::protobuf::DescriptorPool::generated_pool();
        const bool before = pool->FindFileByName("kavroapi.proto") != nullptr;
        (void)kvapi::PingRequest::descriptor();
        const bool after = pool->FindFileByName("kavroapi.proto") != nullptr;
        std::_Exit(!before && after ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
