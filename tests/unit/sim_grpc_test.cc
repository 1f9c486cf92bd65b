// The simulator over real gRPC, in process: a scenario end to end, and fault
// rules answering in place of the model.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kavroapi.grpc.pb.h"
#include "shared/liveness.h"
#include "sim/service/faults.h"
#include "sim/service/service.h"
#include "sim_model_testing.h"

namespace sim {
namespace {

// Runs the simulator behind a real gRPC server on a loopback port and talks to it through a client
// stub. A test calls StartServer first, since stub_ is null until then. Model time comes from
// clock_, so tests move it forward instead of waiting.
class SimGrpc : public ::testing::Test {
 protected:
  void StartServer(const std::vector<std::string>& rules = {}) {
    for (const std::string& r : rules) ASSERT_FALSE(faults_.Add(r)) << r;
    model_ = std::make_unique<Model>(testing::MemoryOptions(8), &clock_);
    ASSERT_FALSE(model_->Start());
    service_ = std::make_unique<Service>(ServiceOptions{}, model_.get(), &faults_);
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 lets the system pick a free port, so test processes running side by side do not
    // collide. The number reaches port in BuildAndStart, and it stays 0 if the bind failed, which
    // the check below catches.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(service_.get());
    server_ = builder.BuildAndStart();
    ASSERT_TRUE(server_);
    ASSERT_GT(port, 0);
    stub_ = kvapi::KavroAPI::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                                         grpc::InsecureChannelCredentials()));
  }
  void TearDown() override {
    // server_ is null if StartServer was not called or stopped early. Shutting down here ends the
    // calls while the service and the model they use still exist.
    if (server_) server_->Shutdown();
  }

  std::unique_ptr<grpc::ClientContext> Ctx() {
    // A ClientContext serves one RPC and cannot be reused. The temporary pointer in Ctx().get()
    // lives to the end of the full expression, which is long enough for a blocking call. The
    // deadline makes a hung server fail the test after 10 seconds.
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    return ctx;
  }

  // The order of these members matters: they are destroyed from the bottom up, so the stub and
  // server go first, and the service and model go before the objects they were given pointers to.
  FakeClock clock_;
  Faults faults_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<kvapi::KavroAPI::Stub> stub_;
};

TEST_F(SimGrpc, Scenario) {
  StartServer();
  kvapi::PingRequest ping;
  ping.set_seed(12345);
  kvapi::PingReply pong;
  ASSERT_TRUE(stub_->Ping(Ctx().get(), ping, &pong).ok());
  EXPECT_EQ(pong.seed(), 12345u ^ shared::kLivenessMask);

  kvapi::VersionReply version;
  ASSERT_TRUE(stub_->Version(Ctx().get(), kvapi::VersionRequest(), &version).ok());
  EXPECT_NE(version.uuid_low(), 0u);

  kvapi::PhysicalDriveCreateRequest create;
  for (int i = 0; i < 4; ++i) {
    create.add_nvme_devs("/dev/nvme" + std::to_string(i));
    create.add_pd_ids(-1);
  }
  kvapi::PhysicalDriveCreateReply created;
  ASSERT_TRUE(stub_->PhysicalDriveCreate(Ctx().get(), create, &created).ok());
  ASSERT_EQ(created.pds_size(), 4);
  for (const auto& r : created.pds()) EXPECT_EQ(r.code(), 0) << r.error_message();

  kvapi::DriveGroupCreateRequest dg_req;
  for (uint32_t id : {0u, 1u, 2u}) dg_req.add_pd_ids(id);
  dg_req.set_mode(kvapi::DGM_RAID5);
  // A force-clean group is OPTIMAL at once, so the degraded state seen later comes from the drive
  // taken offline and not from a running initialisation.
  dg_req.set_init_type(kvapi::DGIT_FORCE_CLEAN);
  kvapi::DriveGroupCreateReply dg_reply;
  ASSERT_TRUE(stub_->DriveGroupCreate(Ctx().get(), dg_req, &dg_reply).ok());
  EXPECT_EQ(dg_reply.dg_id(), 0);

  // Too few members: a clear refusal.
  dg_req.clear_pd_ids();
  dg_req.add_pd_ids(3);
  grpc::Status refused = stub_->DriveGroupCreate(Ctx().get(), dg_req, &dg_reply);
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(refused.error_message(), "RAID5 needs at least 3 PDs, got 1");

  kvapi::VirtualDriveCreateRequest vd_req;
  vd_req.set_dg_id(0);
  vd_req.set_all_size(true);
  kvapi::VirtualDriveCreateReply vd_reply;
  ASSERT_TRUE(stub_->VirtualDriveCreate(Ctx().get(), vd_req, &vd_reply).ok());

  kvapi::PhysicalDriveListRequest list_req;
  list_req.set_dg_id(-1);
  list_req.set_all(true);
  kvapi::PhysicalDriveListReply list;
  ASSERT_TRUE(stub_->PhysicalDriveList(Ctx().get(), list_req, &list).ok());
  EXPECT_EQ(list.physical_drives_size(), 4);
  list_req.set_all(false);
  list_req.set_free(true);
  // PDs 0 to 2 belong to the group, so PD 3 alone is free. The reply object is reused; parsing
  // replaces its old content, so it holds 1 entry and not 5.
  ASSERT_TRUE(stub_->PhysicalDriveList(Ctx().get(), list_req, &list).ok());
  ASSERT_EQ(list.physical_drives_size(), 1);
  EXPECT_EQ(list.physical_drives(0).pd_id(), 3u);
  EXPECT_EQ(list.physical_drives(0).state(), kvapi::PDS_UNCONFIGURED_GOOD);

  // Fail a member, bring it back, watch the rebuild.
  kvapi::PhysicalDriveEditRequest edit;
  edit.set_pd_id(1);
  edit.set_attr("marker");
  edit.set_val("offline");
  kvapi::PhysicalDriveEditReply edit_reply;
  ASSERT_TRUE(stub_->PhysicalDriveEdit(Ctx().get(), edit, &edit_reply).ok());
  kvapi::DriveGroupListRequest dgl;
  dgl.set_all(true);
  kvapi::DriveGroupListReply dgs;
  ASSERT_TRUE(stub_->DriveGroupList(Ctx().get(), dgl, &dgs).ok());
  ASSERT_EQ(dgs.drive_groups_size(), 1);
  EXPECT_EQ(dgs.drive_groups(0).state(), kvapi::DGS_DEGRADED);
  edit.set_val("online");
  ASSERT_TRUE(stub_->PhysicalDriveEdit(Ctx().get(), edit, &edit_reply).ok());
  clock_.Advance(20);
  kvapi::PhysicalDriveDescribeRequest pd_req;
  pd_req.set_pd_id(1);
  kvapi::PhysicalDriveDescribeReply pd_reply;
  ASSERT_TRUE(stub_->PhysicalDriveDescribe(Ctx().get(), pd_req, &pd_reply).ok());
  EXPECT_EQ(pd_reply.physical_drive().state(), kvapi::PDS_REBUILD);
  EXPECT_GT(pd_reply.physical_drive().rebuild_cur_pos(), 0u);
  clock_.Advance(60);
  ASSERT_TRUE(stub_->DriveGroupList(Ctx().get(), dgl, &dgs).ok());
  EXPECT_EQ(dgs.drive_groups(0).state(), kvapi::DGS_OPTIMAL);

  kvapi::EventListRequest ev_req;
  ev_req.set_starttime(0);
  // Now() is cut to whole seconds, so 1 is added to keep events of the current second in range:
  // 1000.5 becomes 1000, then 1001.
  ev_req.set_endtime(static_cast<uint64_t>(clock_.Now()) + 1);
  kvapi::EventListReply events;
  ASSERT_TRUE(stub_->EventList(Ctx().get(), ev_req, &events).ok());
  EXPECT_GT(events.event_list_size(), 10);

  kvapi::CCDescribeReply cc;
  ASSERT_TRUE(stub_->CCDescribe(Ctx().get(), kvapi::Void(), &cc).ok());
  EXPECT_FALSE(cc.cur_task().running());
}

TEST_F(SimGrpc, FaultRulesAnswerInstead) {
  // One rule gives a status code and message, 14 being UNAVAILABLE; the other holds the call back
  // 50 ms and then lets it succeed.
  StartServer({"DriveGroupList=14:daemon busy (injected)", "Version=delay:50"});
  kvapi::DriveGroupListRequest req;
  req.set_all(true);
  kvapi::DriveGroupListReply reply;
  grpc::Status s = stub_->DriveGroupList(Ctx().get(), req, &reply);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(s.error_message(), "daemon busy (injected)");
  // The delay is real time, so it is measured with steady_clock and not the fake clock. Only the
  // lower bound is tested, as a loaded machine can take longer.
  auto start = std::chrono::steady_clock::now();
  kvapi::VersionReply version;
  ASSERT_TRUE(stub_->Version(Ctx().get(), kvapi::VersionRequest(), &version).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  kvapi::PhysicalDriveListIDReply ids;
  EXPECT_TRUE(
      stub_->PhysicalDriveListID(Ctx().get(), kvapi::PhysicalDriveListIDRequest(), &ids).ok());
}

TEST_F(SimGrpc, ConcurrentClients) {
  StartServer();
  testing::CreatePds(*model_, 0, 4);
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        kvapi::PhysicalDriveEditRequest edit;
        edit.set_pd_id(t);
        edit.set_attr("locating");
        // Start and stop alternate, and no other thread edits this PD, so each edit is a real
        // change. A repeated value would change nothing, and the count of 160 at the end would not
        // hold.
        edit.set_val(i % 2 ? "stop" : "start");
        kvapi::PhysicalDriveEditReply edit_reply;
        if (!stub_->PhysicalDriveEdit(Ctx().get(), edit, &edit_reply).ok()) ++failures;
        kvapi::PhysicalDriveListRequest list;
        list.set_dg_id(-1);
        list.set_all(true);
        kvapi::PhysicalDriveListReply reply;
        if (!stub_->PhysicalDriveList(Ctx().get(), list, &reply).ok() ||
            reply.physical_drives_size() != 4) {
          ++failures;
        }
        clock_.Advance(0.5);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 PDs x 40 locate changes, each an event.
  int locates = 0;
  // Each comparison adds 0 or 1, so the sum counts events of either type: 20 starts and 20 stops
  // for each of 4 PDs.
  for (const Event& e : model_->AllEvents()) locates += e.type == 1011 || e.type == 1012;
  EXPECT_EQ(locates, 160);
}

}  // namespace
}  // namespace sim
