#include "subcmd/md_physical_drive.h"

#include "mdutil/md_text.h"
#include "mdutil/mdutil.h"
#include "subcmd/noun_util.h"

namespace subcmd {

MDPhysicalDriveView ViewMDPhysicalDrive(const kvapi::MDConfig& config,
                                        const kvapi::MDPhysicalDrive& pd) {
  MDPhysicalDriveView view;
  view.guid = std::string(mdutil::TrimSpace(pd.guid()));
  view.model = TrimTrailingBlanks(pd.model());
  // Sysfs holds the NQN without surrounding white space, so the lookup uses
  // the trimmed text; the stored one would miss a present device.
  auto path = mdutil::GetNvmeDevicePath(view.guid);
  if (path.Ok()) view.devpath = *path;

  auto dg = pd.dg_id() < 0 ? config.dg_map().end()
                           : config.dg_map().find(static_cast<uint32_t>(pd.dg_id()));
  if (dg != config.dg_map().end()) {
    view.state = mdutil::GetPDState(dg->second, view.guid);
  } else if (!path.Ok()) {
    view.state = "MISSING";
  } else {
    view.state = pd.dg_id() == -1 ? "UNCONFIGURED_GOOD" : "UNKNOWN";
  }
  return view;
}

}  // namespace subcmd
