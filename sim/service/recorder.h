// Appends one JSON line per received call (method and request) to a file, so
// tests can check exactly what a client sent. A new file is the owner's only,
// no symlink is followed, and SED keys are written as a fixed placeholder,
// never in clear.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/server_interceptor.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace sim {

class Recorder {
 public:
  explicit Recorder(std::string path);
  // Whether the record can be written: a regular file (created when
  // missing), not reached through a symlink. For the start, to refuse a bad
  // path at once; the file is opened again for every call (tests remove it
  // between calls).
  base::Error Check() const;
  void Record(const std::string& method, const google::protobuf::Message* request);

 private:
  std::string path_;
  std::mutex mu_;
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
