// Status values the model answers with.
#pragma once

#include <grpcpp/support/status.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/model_rules.h"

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
