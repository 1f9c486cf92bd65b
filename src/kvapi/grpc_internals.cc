#include "kvapi/grpc_internals.h"

#include <google/protobuf/stubs/common.h>
#include <grpc/event_engine/event_engine.h>
#include <grpcpp/version_info.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "kvapi/connection.h"  // StatusCodeOf

// The versions every piece of this file, and the generated code's edit, was
// checked against (see the header). A different version fails here.
static_assert(std::string_view(GRPC_CPP_VERSION_STRING) == "1.51.1",
              "gRPC changed: check src/kvapi/grpc_internals.* against it, then move this pin");
static_assert(GOOGLE_PROTOBUF_VERSION == 3021012,
              "protobuf changed: check cmake/lazy_descriptors.cmake and "
              "src/kvapi/grpc_internals.* against it, then move this pin");

namespace kvapi {
namespace {

using grpc_event_engine::experimental::EventEngine;

// gRPC's own engine, created on the first call that needs it. Until then no
// thread of its pool or timer runs. gRPC creates an engine for every channel
// whether or not anything is ever scheduled on it.
class LazyEventEngine final : public EventEngine {
 public:
  ~LazyEventEngine() override = default;

  absl::StatusOr<std::unique_ptr<Listener>> CreateListener(
      Listener::AcceptCallback on_accept, absl::AnyInvocable<void(absl::Status)> on_shutdown,
      const grpc_event_engine::experimental::EndpointConfig& config,
      std::unique_ptr<grpc_event_engine::experimental::MemoryAllocatorFactory> factory) override {
    return Real().CreateListener(std::move(on_accept), std::move(on_shutdown), config,
                                 std::move(factory));
  }
  ConnectionHandle Connect(OnConnectCallback on_connect, const ResolvedAddress& addr,
                           const grpc_event_engine::experimental::EndpointConfig& args,
                           grpc_event_engine::experimental::MemoryAllocator memory_allocator,
                           Duration timeout) override {
    return Real().Connect(std::move(on_connect), addr, args, std::move(memory_allocator), timeout);
  }
  bool CancelConnect(ConnectionHandle handle) override {
    return Created() && Real().CancelConnect(handle);
  }
  bool IsWorkerThread() override { return Created() && Real().IsWorkerThread(); }
  std::unique_ptr<DNSResolver> GetDNSResolver(
      const DNSResolver::ResolverOptions& options) override {
    return Real().GetDNSResolver(options);
  }
  void Run(Closure* closure) override { Real().Run(closure); }
  void Run(absl::AnyInvocable<void()> closure) override { Real().Run(std::move(closure)); }
  TaskHandle RunAfter(Duration when, Closure* closure) override {
    return Real().RunAfter(when, closure);
  }
  TaskHandle RunAfter(Duration when, absl::AnyInvocable<void()> closure) override {
    return Real().RunAfter(when, std::move(closure));
  }
  bool Cancel(TaskHandle handle) override { return Created() && Real().Cancel(handle); }

 private:
  bool Created() {
    std::lock_guard lock(mu_);
    return real_ != nullptr;
  }
  EventEngine& Real() {
    std::lock_guard lock(mu_);
    if (!real_) {
      // The built-in factory makes the real one; engines made later are lazy
      // again.
      grpc_event_engine::experimental::EventEngineFactoryReset();
      real_ = grpc_event_engine::experimental::CreateEventEngine();
      InstallLazyEventEngine();
    }
    return *real_;
  }

  std::mutex mu_;
  std::unique_ptr<EventEngine> real_;
};

}  // namespace

bool InstallLazyEventEngine() {
#if KAVRO_LAZY_EVENT_ENGINE
  grpc_event_engine::experimental::SetEventEngineFactory(
      [] { return std::make_unique<LazyEventEngine>(); });
  return true;
#else
  return false;
#endif
}

uint32_t StatusCodeOf(const grpc::Status& status) {
  // The wire carries any number, and gRPC stores it in its enumeration
  // unchecked; reading it through error_code() would load an enum value
  // outside the enumeration (undefined) for a daemon code such as 1001. The
  // code is the first member: read its bytes as the integer they are.
  static_assert(std::is_standard_layout_v<grpc::Status>);
  static_assert(sizeof(grpc::StatusCode) == sizeof(uint32_t));
  static_assert(sizeof(grpc::Status) == sizeof(void*) + 2 * sizeof(std::string),
                "grpc::Status is no longer a code and two strings");
  uint32_t code = 0;
  std::memcpy(&code, static_cast<const void*>(&status), sizeof code);
  return code;
}

}  // namespace kvapi
