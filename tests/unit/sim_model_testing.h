// Helpers for tests of the model: an in-memory model on a fake clock and
// short-hands for the usual requests. The model's methods are its parts'
// (t.model->drive_methods().Create(...)), as the service binds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/common/clock.h"
#include "sim/model/model.h"

namespace sim::testing {

// The reply argument of a method whose reply the test does not read: converts
// to a pointer to a fresh reply of whatever type the method takes.
struct Discard {
  template <class Reply>
  operator Reply*() const {  // NOLINT(google-explicit-constructor): that is its purpose
    static thread_local Reply reply;
    reply.Clear();
    return &reply;
  }
};

inline ModelOptions MemoryOptions(int drives = 8, double time_scale = 1.0) {
  ModelOptions o;
  o.inventory = DefaultInventory(drives);
  o.time_scale = time_scale;
  o.version = "test";
  return o;
}

// A started model over a fake clock.
struct TestModel {
  explicit TestModel(ModelOptions options = MemoryOptions())
      : model(std::make_unique<Model>(std::move(options), &clock)) {
    start_error = model->Start();
  }
  FakeClock clock;
  std::unique_ptr<Model> model;
  base::Error start_error;
};

// Creates PDs from /dev/nvme<first>n1 on; returns their IDs (-1 for failures).
inline std::vector<int> CreatePds(Model& m, int first, int count) {
  kvapi::PhysicalDriveCreateRequest req;
  for (int i = first; i < first + count; ++i) {
    req.add_nvme_devs("/dev/nvme" + std::to_string(i) + "n1");
    req.add_pd_ids(-1);
  }
  kvapi::PhysicalDriveCreateReply reply;
  std::vector<int> ids;
  if (!m.drive_methods().Create(req, &reply).ok()) return ids;
  for (const auto& r : reply.pds()) ids.push_back(r.code() == 0 ? r.pd_id() : -1);
  return ids;
}

inline grpc::Status CreateDg(Model& m, kvapi::DriveGroupMode mode, const std::vector<int>& pds,
                             kvapi::DriveGroupInitType init, int* dg_id) {
  kvapi::DriveGroupCreateRequest req;
  for (int id : pds) req.add_pd_ids(static_cast<uint32_t>(id));
  req.set_mode(mode);
  req.set_init_type(init);
  kvapi::DriveGroupCreateReply reply;
  grpc::Status s = m.group_methods().Create(req, &reply);
  if (dg_id) *dg_id = reply.dg_id();
  return s;
}

inline kvapi::DriveGroupInfo DescribeDg(Model& m, int dg_id) {
  kvapi::DriveGroupDescribeRequest req;
  req.set_dg_id(dg_id);
  kvapi::DriveGroupDescribeReply reply;
  m.group_methods().Describe(req, &reply);
  return reply.drive_group();
}

inline kvapi::PhysicalDriveInfo DescribePd(Model& m, int pd_id) {
  kvapi::PhysicalDriveDescribeRequest req;
  req.set_pd_id(pd_id);
  kvapi::PhysicalDriveDescribeReply reply;
  m.drive_methods().Describe(req, &reply);
  return reply.physical_drive();
}

inline grpc::Status EditPd(Model& m, int pd_id, const std::string& attr, const std::string& val) {
  kvapi::PhysicalDriveEditRequest req;
  req.set_pd_id(pd_id);
  req.set_attr(attr);
  req.set_val(val);
  return m.drive_methods().Edit(req, testing::Discard());
}

inline grpc::Status EditDg(Model& m, int dg_id, const std::string& attr, const std::string& val) {
  kvapi::DriveGroupEditRequest req;
  req.set_dg_id(dg_id);
  req.set_attr(attr);
  req.set_val(val);
  return m.group_methods().Edit(req, testing::Discard());
}

inline grpc::Status CreateVd(Model& m, int dg_id, uint64_t size, int* vd_id) {
  kvapi::VirtualDriveCreateRequest req;
  req.set_dg_id(dg_id);
  req.set_size(size);
  req.set_all_size(size == 0);
  kvapi::VirtualDriveCreateReply reply;
  grpc::Status s = m.virtual_drive_methods().Create(req, &reply);
  if (vd_id) *vd_id = reply.vd_id();
  return s;
}

// Event types in log order.
inline std::vector<uint64_t> EventTypes(Model& m) {
  std::vector<uint64_t> out;
  for (const Event& e : m.AllEvents()) out.push_back(e.type);
  return out;
}

}  // namespace sim::testing
