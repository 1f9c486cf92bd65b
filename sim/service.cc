#include "sim/service.h"

#include "base/build_info.h"
#include "kvapi/liveness.h"

namespace sim {

std::string SimulatorVersion() { return std::string(build_info::kClientVersion) + "-sim"; }

grpc::Status Service::Version(grpc::ServerContext*, const kvapi::VersionRequest*,
                              kvapi::VersionReply* reply) {
  reply->set_server_version(SimulatorVersion());
  reply->set_kmod_version("kavro-sim-kmod 1.0.0");
  return grpc::Status::OK;
}

grpc::Status Service::Ping(grpc::ServerContext*, const kvapi::PingRequest* request,
                           kvapi::PingReply* reply) {
  reply->set_seed(options_.ping_echo ? request->seed() : request->seed() ^ kvapi::kLivenessMask);
  return grpc::Status::OK;
}

grpc::Status Service::ServiceStatus(grpc::ServerContext*, const kvapi::ServiceStatusRequest*,
                                    kvapi::ServiceStatusReply* reply) {
  reply->set_service_ready(true);
  reply->set_controller_available(true);
  reply->set_need_reboot(false);
  return grpc::Status::OK;
}

}  // namespace sim
