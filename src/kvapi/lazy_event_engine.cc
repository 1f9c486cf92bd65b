#include "kvapi/lazy_event_engine.h"

#include <grpc/event_engine/event_engine.h>

#include <memory>
#include <mutex>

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
    // A handle to cancel comes from an earlier Connect(), which would have created the engine.
    // With no engine there is nothing to cancel.
    return Created() && Real().CancelConnect(handle);
  }
  // Without an engine there is no pool, so the caller cannot be one of its threads.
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
  // The lock is released on return, before the caller goes on to Real(): mu_ is not recursive. The
  // answer true cannot go stale in between, because real_ is never reset.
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
      // With the lazy factory still in place this would return another LazyEventEngine, whose own
      // Real() would do the same without end. Hence the order of reset, create, install.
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

}  // namespace kvapi
