#include "kvapi/id_lists.h"

#include <unordered_set>

#include "kvapi/daemon.h"

namespace kvapi {
namespace {

template <class Ints>
std::vector<std::string> ToTexts(const Ints& ids) {
  std::vector<std::string> out;
  for (auto id : ids) out.push_back(std::to_string(id));
  return out;
}

}  // namespace

std::vector<std::string> GetExistPDIDs() {
  PhysicalDriveListIDReply reply;
  if (daemon::PhysicalDriveListID({}, &reply)) return {};
  return ToTexts(reply.pd_ids());
}

std::vector<std::string> GetAvailableNVMes() {
  NVMeDriveListPathReply reply;
  if (daemon::NVMeDriveListPath({}, &reply)) return {};
  return {reply.nvme_paths().begin(), reply.nvme_paths().end()};
}

std::vector<std::string> GetExistDGIDs() {
  DriveGroupListIDReply reply;
  if (daemon::DriveGroupListID({}, &reply)) return {};
  return ToTexts(reply.dg_ids());
}

std::vector<std::string> GetExistVDIDs(uint32_t dg_id) {
  VirtualDriveListIDRequest request;
  request.set_dg_id(dg_id);
  VirtualDriveListIDReply reply;
  if (daemon::VirtualDriveListID(request, &reply)) return {};
  return ToTexts(reply.vd_ids());
}

std::vector<uint32_t> FilterFailedIds(
    const std::vector<uint32_t>& ids,
    const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed) {
  // Repeated failures collapse in the set: ids 1, 2, 2, 3 with 2 failed twice give 1, 3.
  std::unordered_set<uint32_t> failed_ids;
  for (const auto& f : failed) failed_ids.insert(f.id());
  std::vector<uint32_t> out;
  for (uint32_t id : ids)
    if (!failed_ids.count(id)) out.push_back(id);
  return out;
}

}  // namespace kvapi
