// The simulated management service. Methods not overridden here answer
// UNIMPLEMENTED.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "kavroapi.grpc.pb.h"

namespace sim {

struct ServiceOptions {
  bool ping_echo = false;  // answer Ping with the seed unchanged (a foreign listener)
};

class Service final : public kvapi::KavroAPI::Service {
 public:
  explicit Service(ServiceOptions options) : options_(std::move(options)) {}

  grpc::Status Version(grpc::ServerContext*, const kvapi::VersionRequest*,
                       kvapi::VersionReply* reply) override;
  grpc::Status Ping(grpc::ServerContext*, const kvapi::PingRequest* request,
                    kvapi::PingReply* reply) override;
  grpc::Status ServiceStatus(grpc::ServerContext*, const kvapi::ServiceStatusRequest*,
                             kvapi::ServiceStatusReply* reply) override;

 private:
  ServiceOptions options_;
};

// The simulator's version text, also printed by -v.
std::string SimulatorVersion();

}  // namespace sim
