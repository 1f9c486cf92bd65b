// Status values the model answers with.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

namespace sim {

inline grpc::Status Invalid(std::string m) {
  return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, std::move(m));
}
inline grpc::Status NotFound(std::string m) {
  return grpc::Status(grpc::StatusCode::NOT_FOUND, std::move(m));
}
inline grpc::Status Exists(std::string m) {
  return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, std::move(m));
}
inline grpc::Status Precondition(std::string m) {
  return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, std::move(m));
}
inline grpc::Status Exhausted(std::string m) {
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, std::move(m));
}

// Appends item to a comma-separated list.
inline void AppendItem(std::string* list, const std::string& item) {
  if (!list->empty()) list->push_back(',');
  list->append(item);
}

// "PD3", "DG1", "DG0/VD2".
inline std::string PdName(int id) { return "PD" + std::to_string(id); }
inline std::string DgName(int id) { return "DG" + std::to_string(id); }
inline std::string VdName(int dg, int vd) { return DgName(dg) + "/VD" + std::to_string(vd); }

}  // namespace sim
