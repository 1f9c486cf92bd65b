// The service's method table: every method of the protocol is served, and
// goes through the fault check under its own name.
#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavroapi.pb.h"
#include "sim/service/faults.h"
#include "sim/service/service.h"
#include "sim_model_testing.h"

namespace sim {
namespace {

// Each method answers the status its own rule gives; an empty request
// decodes as any request type.
TEST(SimService, EveryMethodAnswersItsOwnFaultRule) {
  // The service is looked up through the file of one of its messages, so a method added to the
  // protocol joins both loops with no change here.
  const google::protobuf::ServiceDescriptor* api =
      kvapi::PingRequest::descriptor()->file()->FindServiceByName("KavroAPI");
  ASSERT_NE(api, nullptr);
  Faults faults;
  for (int i = 0; i < api->method_count(); ++i) {
    const std::string& name = api->method(i)->name();
    // The codes differ per method, 1000 for the first and 1001 for the next, so a method that
    // consulted another one's rule would answer with the wrong number. Add returns an error that
    // is false on success.
    ASSERT_FALSE(faults.Add(fmt::format("{}={}:{} refused", name, 1000 + i, name)));
  }
  FakeClock clock;
  Model model(testing::MemoryOptions(), &clock);
  ASSERT_FALSE(model.Start());
  Service service(ServiceOptions{}, &model, &faults);
  grpc::ServerBuilder builder;
  int port = 0;
  // Port 0 lets the system pick a free port. It is written to port by BuildAndStart, so the
  // channel can be created only after that call.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_TRUE(server);
  auto channel =
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());

  for (int i = 0; i < api->method_count(); ++i) {
    const std::string& name = api->method(i)->name();
    const std::string path = "/kvapi.KavroAPI/" + name;
    // RpcMethod keeps the pointer it is given, so path must outlive the call.
    grpc::internal::RpcMethod method(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC);
    // A ClientContext serves a single call, hence a new one per pass.
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    // The reply stays raw bytes, so one call form fits methods with different reply types.
    grpc::ByteBuffer reply;
    grpc::Status s = grpc::internal::BlockingUnaryCall<kvapi::Void, grpc::ByteBuffer>(
        channel.get(), method, &ctx, kvapi::Void(), &reply);
    EXPECT_EQ(Faults::WireCode(s), static_cast<uint32_t>(1000 + i)) << name;
    EXPECT_EQ(s.error_message(), name + " refused");
  }
  server->Shutdown();
}

}  // namespace
}  // namespace sim
