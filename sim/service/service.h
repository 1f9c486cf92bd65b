// The simulated management service: every KavroAPI method, answered by the
// model's part it belongs to (each runs through the model's gate, so the
// model is thread-safe). The methods are registered from one table
// (sim/service/service.cc), binding the parts' methods directly, and the one wrapper every handler
// runs in first asks the fault rules (--fault) whether to answer otherwise.
#pragma once

#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/status.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sim/model/model.h"
#include "sim/service/faults.h"

namespace sim {

struct ServiceOptions {
  bool ping_echo = false;  // answer Ping with the seed unchanged (a foreign listener)
};

class Service final : public grpc::Service {
 public:
  // model must outlive the service; faults may be null (no rules).
  Service(ServiceOptions options, Model* model, const Faults* faults);
  // A service over its own in-memory model with the default 8 drives.
  explicit Service(ServiceOptions options);
  ~Service() override;

 private:
  template <class Request, class Reply>
  using Handler = std::function<grpc::Status(const Request&, Reply*)>;

  // The table: every method of KavroAPI and what answers it; the service's
  // own methods (version, liveness, readiness) answered here.
  void AddMethods();
  void AddServiceMethods();
  // Registers the method name (of KavroAPI, with these request and reply
  // types: checked against the protocol's description) answered by handler,
  // which runs after the fault rules.
  template <class Request, class Reply>
  void Add(const char* name, Handler<Request, Reply> handler);
  // The same for a part's method (of the model's, which runs through its gate).
  template <class Part, class Request, class Reply>
  void Add(const char* name, grpc::Status (Part::*method)(const Request&, Reply*), Part* part);

  // The status a fault rule answers instead, if any (after its delay).
  std::optional<grpc::Status> Fault(const char* method) const;
  // The reply text a fault rule answers with instead, if any.
  const std::string* FaultReply(const char* method) const;

  ServiceOptions options_;
  std::unique_ptr<Clock> owned_clock_;
  std::unique_ptr<Model> owned_model_;
  Model* model_;
  const Faults* faults_;
  std::deque<std::string> paths_;  // "/kvapi.KavroAPI/<name>" of each registered method
};

// The simulator's version text, also printed by -v.
std::string SimulatorVersion();

}  // namespace sim
