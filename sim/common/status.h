// Status values the model answers with.
#pragma once

#include <grpcpp/support/status.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kavroapi.pb.h"
#include "sim/common/rules.h"

namespace sim {

inline grpc::Status Invalid(const std::string& m) {
  return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, m);
}
inline grpc::Status NotFound(const std::string& m) {
  return grpc::Status(grpc::StatusCode::NOT_FOUND, m);
}
inline grpc::Status Exists(const std::string& m) {
  return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, m);
}
inline grpc::Status Precondition(const std::string& m) {
  return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, m);
}
inline grpc::Status Exhausted(const std::string& m) {
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, m);
}

// An ID outside 0..max, refused with the kind of ID named ("PD ID 40 out of range (0-31)").
inline grpc::Status CheckIdRange(const char* kind, int64_t id, int max) {
  if (id >= 0 && id <= max) return grpc::Status::OK;
  return Invalid(std::string(kind) + " ID " + std::to_string(id) + " out of range (0-" +
                 std::to_string(max) + ")");
}
inline grpc::Status CheckPdId(int64_t id) { return CheckIdRange("PD", id, kMaxPdId); }
inline grpc::Status CheckDgId(int64_t id) { return CheckIdRange("DG", id, kMaxDgId); }

// A bulk method (deleting PDs, DGs, VDs or ports, disconnecting remote
// targets) takes each ID on its own: one answers OK or the status that goes,
// with the ID, into the reply's list of failed IDs (failed, cleared first);
// the others go ahead.
template <class Ids, class One>
void EachId(const Ids& ids, google::protobuf::RepeatedPtrField<kvapi::FailedIDStatus>* failed,
            One one) {
  failed->Clear();
  for (auto id : ids) {
    grpc::Status s = one(id);
    if (s.ok()) continue;
    kvapi::FailedIDStatus* f = failed->Add();
    f->set_id(static_cast<uint32_t>(id));
    f->set_code(static_cast<uint32_t>(s.error_code()));
    f->set_error_message(s.error_message());
  }
}

// Appends item to a comma-separated list.
inline void AppendItem(std::string* list, const std::string& item) {
  if (!list->empty()) list->push_back(',');
  list->append(item);
}

// IDs as a comma-separated list, each after prefix ("PD0,PD2").
inline std::string JoinIds(const std::vector<int>& ids, const std::string& prefix = "") {
  std::string out;
  for (int id : ids) AppendItem(&out, prefix + std::to_string(id));
  return out;
}

// "PD3", "DG1", "DG0/VD2".
inline std::string PdName(int id) { return "PD" + std::to_string(id); }
inline std::string DgName(int id) { return "DG" + std::to_string(id); }
inline std::string VdName(int dg, int vd) { return DgName(dg) + "/VD" + std::to_string(vd); }

}  // namespace sim
