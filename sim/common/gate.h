// How a part of the model reaches the shared state. The model holds one lock
// for everything; a part's method checks its request first, then runs its body
// through the gate: under the lock, after progress has been brought up to now.
#pragma once

#include <grpcpp/support/status.h>

#include <functional>

namespace sim {

class Gate {
 public:
  using Body = std::function<grpc::Status()>;

  // Runs body under the lock: a read, or a change that is saved on its own
  // (the event log).
  virtual grpc::Status Read(const Body& body) = 0;

  // Runs body under the lock as one change of the configuration: committed
  // (new epoch, saved, events logged) when it succeeds and changed something,
  // and everything restored as it was when it fails.
  virtual grpc::Status Change(const Body& body) = 0;

 protected:
  ~Gate() = default;
};

}  // namespace sim
