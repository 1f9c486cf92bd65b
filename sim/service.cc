#include "sim/service.h"

#include <cstdio>
#include <cstdlib>

#include "base/build_info.h"
#include "shared/liveness.h"

namespace sim {

std::string SimulatorVersion() { return std::string(build_info::kClientVersion) + "-sim"; }

Service::Service(ServiceOptions options, Model* model, const Faults* faults)
    : options_(std::move(options)), model_(model), faults_(faults) {}

Service::Service(ServiceOptions options)
    : options_(std::move(options)), owned_clock_(std::make_unique<SystemClock>()) {
  ModelOptions mo;
  mo.inventory = DefaultInventory(8);
  mo.version = SimulatorVersion();
  owned_model_ = std::make_unique<Model>(std::move(mo), owned_clock_.get());
  // In memory nothing can fail; should that ever change, say so loudly.
  if (auto e = owned_model_->Start()) {
    std::fprintf(stderr, "kavro_server: %s\n", e.Message().c_str());
    std::abort();
  }
  model_ = owned_model_.get();
  faults_ = nullptr;
}

Service::~Service() = default;

std::optional<grpc::Status> Service::Fault(const char* method) const {
  if (faults_ == nullptr) return std::nullopt;
  return faults_->Before(method);
}

grpc::Status Service::Version(Ctx*, const kvapi::VersionRequest*, kvapi::VersionReply* reply) {
  if (auto f = Fault("Version")) return *f;
  reply->set_server_version(SimulatorVersion());
  reply->set_kmod_version("kavro-sim-kmod 1.0.0");
  uint64_t low = 0, high = 0;
  model_->Identity(&low, &high);
  reply->set_uuid_low(low);
  reply->set_uuid_high(high);
  reply->set_gpu_type(0);
  return grpc::Status::OK;
}

grpc::Status Service::Ping(Ctx*, const kvapi::PingRequest* request, kvapi::PingReply* reply) {
  if (auto f = Fault("Ping")) return *f;
  reply->set_seed(options_.ping_echo ? request->seed() : request->seed() ^ kvshared::kLivenessMask);
  return grpc::Status::OK;
}

grpc::Status Service::ServiceStatus(Ctx*, const kvapi::ServiceStatusRequest*,
                                    kvapi::ServiceStatusReply* reply) {
  if (auto f = Fault("ServiceStatus")) return *f;
  reply->set_service_ready(true);
  reply->set_controller_available(true);
  reply->set_need_reboot(false);
  return grpc::Status::OK;
}

}  // namespace sim
