#include "sim/service/recorder.h"

#include <fcntl.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/io.h"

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
    methods->Proceed();
  }

 private:
  Recorder* recorder_;
  std::string method_;
};

constexpr const char* kKeyPlaceholder = "(key not recorded)";

bool IsKeyField(const google::protobuf::FieldDescriptor* f) {
  std::string_view name = f->name();
  return name.size() >= 3 && name.substr(name.size() - 3) == "key";
}

// Replaces every key (a string field named ...key, or the values of a map
// named ...key) by the placeholder, at any depth: SED keys never reach the file.
void RedactKeys(google::protobuf::Message* m) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = m->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(*m, &fields);
  // A map entry's own "key" field is the map's key (a drive name), no secret.
  const bool map_entry = m->GetDescriptor()->options().map_entry();
  for (const FieldDescriptor* f : fields) {
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING && IsKeyField(f) &&
        !(map_entry && f->name() == "key")) {
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(*m, f); ++i)
          r->SetRepeatedString(m, f, i, kKeyPlaceholder);
      } else {
        r->SetString(m, f, kKeyPlaceholder);
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const bool key_map = f->is_map() && IsKeyField(f);
      auto one = [&](google::protobuf::Message* sub) {
        if (key_map) {
          const FieldDescriptor* value = sub->GetDescriptor()->FindFieldByName("value");
          if (value && value->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
            sub->GetReflection()->SetString(sub, value, kKeyPlaceholder);
            return;
          }
        }
        RedactKeys(sub);
      };
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(*m, f); ++i) one(r->MutableRepeatedMessage(m, f, i));
      } else {
        one(r->MutableMessage(m, f));
      }
    }
  }
}

}  // namespace

namespace {

// Appends to the record, never through a symlink (a link planted where the
// record goes must not make it write to, or change, another file) and only
// to a regular file. A new record is the owner's only; an existing one keeps
// its mode (it may be someone else's choice).
int OpenRecord(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0600);
}

}  // namespace

Recorder::Recorder(std::string path) : path_(std::move(path)) {}

base::Error Recorder::Check() const {
  int fd = OpenRecord(path_);
  if (fd < 0) {
    return base::Error::Plain("cannot open the record " + path_ + ": " + std::strerror(errno));
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return base::Error::Plain("the record " + path_ + " is not a regular file");
  return {};
}

void Recorder::Record(const std::string& method, const google::protobuf::Message* request) {
  std::unique_ptr<google::protobuf::Message> copy(request->New());
  copy->CopyFrom(*request);
  RedactKeys(copy.get());
  std::string body;
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  options.always_print_primitive_fields = true;
  if (!google::protobuf::util::MessageToJsonString(*copy, &body, options).ok()) body = "{}";
  nlohmann::ordered_json line = {{"method", method},
                                 {"request", nlohmann::json::parse(body, nullptr, false)}};
  std::string text = line.dump() + "\n";
  std::lock_guard<std::mutex> lock(mu_);
  int fd = OpenRecord(path_);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Best effort: a record that cannot be written loses the line, not the call.
    (void)base::WriteAll(fd, text);
  }
  ::close(fd);
}

grpc::experimental::Interceptor* RecordingInterceptorFactory::CreateServerInterceptor(
    grpc::experimental::ServerRpcInfo* info) {
  std::string method = info->method();
  auto slash = method.rfind('/');
  if (slash != std::string::npos) method = method.substr(slash + 1);
  return new RecordingInterceptor(recorder_, method);
}

}  // namespace sim
