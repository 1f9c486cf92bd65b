// The global-configuration part of the model: the slot LED configuration
// (led_conf) and the SED keys (sed_conf, kept as salted hashes and never
// returned), and their methods.
#pragma once

#include <grpcpp/support/status.h>

#include "kavroapi.pb.h"
#include "sim/common/gate.h"
#include "sim/common/random.h"
#include "sim/events/journal.h"

namespace sim {

class ConfigStore {
 public:
  // Everything given must outlive the part.
  ConfigStore(Gate* gate, kvapi::KavroConfig* config, Journal* journal, Random* random)
      : gate_(gate), config_(config), journal_(journal), random_(random) {}

  // A new state's LED configuration.
  void SetDefaults() { *config_->mutable_led_conf() = DefaultLedConfig(); }
  static kvapi::LedConfig DefaultLedConfig();

  // The KavroAPI methods it answers, with the protocol's signature: the
  // service binds them directly.
  grpc::Status Edit(const kvapi::ConfigEditRequest& req, kvapi::ConfigEditReply*);
  grpc::Status Describe(const kvapi::ConfigDescribeRequest& req, kvapi::ConfigDescribeReply* reply);
  grpc::Status Delete(const kvapi::ConfigDeleteRequest& req, kvapi::ConfigDeleteReply*);

 private:
  Gate* gate_;
  kvapi::KavroConfig* config_;
  Journal* journal_;
  Random* random_;
};

}  // namespace sim
