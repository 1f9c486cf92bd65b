// Appends one JSON line per received call (method and request) to a file, so
// tests can check exactly what a client sent. The file is the owner's only,
// and SED keys are written as a fixed placeholder, never in clear.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/server_interceptor.h>

#include <memory>
#include <mutex>
#include <string>

namespace sim {

class Recorder {
 public:
  explicit Recorder(std::string path);
  void Record(const std::string& method, const google::protobuf::Message* request);

 private:
  std::string path_;
  std::mutex mu_;
  bool chmodded_ = false;
};

// Hands every request of every method to the recorder.
class RecordingInterceptorFactory : public grpc::experimental::ServerInterceptorFactoryInterface {
 public:
  explicit RecordingInterceptorFactory(Recorder* recorder) : recorder_(recorder) {}
  grpc::experimental::Interceptor* CreateServerInterceptor(
      grpc::experimental::ServerRpcInfo* info) override;

 private:
  Recorder* recorder_;
};

}  // namespace sim
