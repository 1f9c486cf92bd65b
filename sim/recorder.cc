/*
 * Writes each request the server receives as one JSON line to a log file. The factory gives every
 * call its own interceptor, which carries the short method name and passes the received message to
 * the shared Recorder. A mutex there keeps lines from concurrent calls apart.
 */
#include "sim/recorder.h"

#include <fcntl.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace sim {
namespace {

class RecordingInterceptor : public grpc::experimental::Interceptor {
 public:
  RecordingInterceptor(Recorder* recorder, std::string method)
      : recorder_(recorder), method_(std::move(method)) {}

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(
            grpc::experimental::InterceptionHookPoints::POST_RECV_MESSAGE)) {
      auto* message = static_cast<google::protobuf::Message*>(methods->GetRecvMessage());
      if (message) recorder_->Record(method_, message);
    }
    // Runs at every hook point, recorded or not, because the call does not go on until Proceed is
    // called.
    methods->Proceed();
  }

 private:
  Recorder* recorder_;
  std::string method_;
};

}  // namespace

Recorder::Recorder(std::string path) : path_(std::move(path)) {}

void Recorder::Record(const std::string& method, const google::protobuf::Message* request) {
  std::string body;
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  // Fields at their default value are printed too, so a zero or false shows up in the line.
  options.always_print_primitive_fields = true;
  if (!google::protobuf::util::MessageToJsonString(*request, &body, options).ok()) body = "{}";
  nlohmann::ordered_json line = {{"method", method},
                                 {"request", nlohmann::json::parse(body, nullptr, false)}};
  std::string text = line.dump() + "\n";
  // The text is complete before the lock is taken, so only the file access is serialised. Opening
  // the file for each line means that one removed between calls is simply created again.
  std::lock_guard<std::mutex> lock(mu_);
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

grpc::experimental::Interceptor* RecordingInterceptorFactory::CreateServerInterceptor(
    grpc::experimental::ServerRpcInfo* info) {
  std::string method = info->method();
  auto slash = method.rfind('/');
  // Keeps what follows the last slash: "/pkg.Service/Ping" becomes "Ping". gRPC owns the returned
  // interceptor and deletes it with the call.
  if (slash != std::string::npos) method = method.substr(slash + 1);
  return new RecordingInterceptor(recorder_, method);
}

}  // namespace sim
