#include "kvoutput/display_state.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>

#include "kvoutput/enum_names.h"

namespace kvoutput {
namespace {

const char* const kInProgress = "in-progress";
const char* const kPending = "pending";

std::string Percent(uint64_t cur, uint64_t end) {
  // A zero end position would give nan or inf; nothing has progressed then.
  const double ratio = end == 0 ? 0.0 : static_cast<double>(cur) / static_cast<double>(end);
  // For example, 1 of 3 gives "33.33%". The width of 2 never pads, as the shortest result, "0.00",
  // is already longer.
  return fmt::format("{:2.2f}%", ratio * 100);
}

std::string PDStateText(int value) {
  return shared::StateWordOr(PhysicalDriveStateName(value), value);
}

std::string DGStateText(int value) {
  return shared::StateWordOr(DriveGroupStateName(value), value);
}

// Both physical-drive messages carry the same fields under the same names.
template <class PD>
DisplayState PDState(const PD& pd) {
  DisplayState out;
  out.state = PDStateText(pd.state());
  // Only a rebuilding drive has a progress and a status; its group's state then decides which
  // status.
  if (pd.state() != kvapi::PDS_REBUILD) return out;
  out.progress = Percent(pd.rebuild_cur_pos(), pd.rebuild_end_pos());
  switch (pd.dg_state()) {
    case kvapi::DGS_RECOVERY:
      // The group named by rebuilding_dg_id is the one being worked on: drives of group 3 show
      // "in-progress" while that field is 3, and "pending" while it names another group.
      out.status = pd.dg_id() == pd.rebuilding_dg_id() ? kInProgress : kPending;
      break;
    case kvapi::DGS_FAILED:
    case kvapi::DGS_RESCUE:
      out.status = "failed";
      break;
    case kvapi::DGS_RESYNC:
      out.status = kPending;
      break;
    default:
      out.status = kInProgress;
      break;
  }
  return out;
}

template <class DG>
DisplayState DGState(const DG& dg) {
  DisplayState out;
  out.state = DGStateText(dg.state());
  // The suffix is "(cc)" when running, "(!)" on an error alone and "(cc!)" for both.
  if (dg.cc_running() || dg.cc_error()) {
    out.state += "(";
    if (dg.cc_running()) out.state += "cc";
    if (dg.cc_error()) out.state += "!";
    out.state += ")";
  }
  const char* status = dg.dg_id() == dg.rebuilding_dg_id() ? kInProgress : kPending;
  switch (dg.state()) {
    // Recovery sets no progress here; the rebuild positions belong to the drives and are shown by
    // PDState().
    case kvapi::DGS_RECOVERY:
      out.status = status;
      break;
    case kvapi::DGS_INIT:
    case kvapi::DGS_RESYNC:
      // These two states have positions of their own on the group, so both progress and status are
      // filled.
      out.progress = Percent(dg.sync_cur_pos(), dg.sync_end_pos());
      out.status = status;
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

DisplayState GetPDIState(const kvapi::PhysicalDriveInfo& pd) { return PDState(pd); }
DisplayState GetPDAState(const kvapi::PhysicalDriveAbstract& pd) { return PDState(pd); }
DisplayState GetDGIState(const kvapi::DriveGroupInfo& dg) { return DGState(dg); }
DisplayState GetDGAState(const kvapi::DriveGroupAbstract& dg) { return DGState(dg); }

}  // namespace kvoutput
