/*
 * Tests how ViewMDPhysicalDrive combines a stored MD drive with what the host shows of it. The
 * fixture builds a configuration with one group and a host tree in a temporary directory, and
 * points the code there through environment variables. Each test then adds devices or arrays and
 * compares the device path and state.
 */
#include <gtest/gtest.h>

#include <string>

#include "../fixtures/md/md_fixture.h"
#include "subcmd/md_physical_drive.h"

namespace subcmd {
namespace {

using mdfixture::Array;
using mdfixture::HostTree;
using mdfixture::Member;

// Stands both in the configuration and in the host tree's array, which is what ties the two
// together.
constexpr char kUuid[] = "3aaa0122:29827cfa:5331ad66:ca767371";

class MDPhysicalDriveViewTest : public testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_ must stay declared first: the
  // initialisers of root_env_ and tree_ read its path.
  MDPhysicalDriveViewTest()
      : root_env_("KAVRO_HOST_ROOT", dir_.Path()),
        path_env_("PATH", mdfixture::FakeMdadmBinDir() + ":/usr/bin:/bin"),
        tree_(dir_.Path()) {
    kvapi::MDDriveGroup& dg = (*config_.mutable_dg_map())[4];
    dg.set_id(4);
    (*dg.mutable_pds())[32] = "nqn.a";
    kvapi::MDVirtualDrive& vd = (*dg.mutable_vds())[0];
    vd.set_md_uuid(kUuid);
    vd.set_dg_id(4);
  }

  // The trailing blanks in the model let a test see that the view trims it.
  kvapi::MDPhysicalDrive Pd(const std::string& guid, int32_t dg_id) {
    kvapi::MDPhysicalDrive pd;
    pd.set_id(32);
    pd.set_guid(guid);
    pd.set_dg_id(dg_id);
    pd.set_model("KV-NVMe  ");
    return pd;
  }

  mdfixture::TempDir dir_;
  mdfixture::ScopedEnv root_env_;
  mdfixture::ScopedEnv path_env_;
  HostTree tree_;
  kvapi::MDConfig config_;
};

TEST_F(MDPhysicalDriveViewTest, MemberOfItsGroupsArrays) {
  tree_.AddNvme("nvme0n1", "nqn.a");
  // The array slot names a partition of nvme0n1 as faulty, and the drive as a whole is then
  // FAILED.
  tree_.AddArray(Array{.name = "md127", .uuid = kUuid, .slots = {Member{"nvme0n1p1", "faulty"}}});
  // The stored NQN may carry white space; the device is still found.
  const MDPhysicalDriveView view = ViewMDPhysicalDrive(config_, Pd(" nqn.a\n", 4));
  EXPECT_EQ(view.guid, "nqn.a");
  EXPECT_EQ(view.devpath, "/dev/nvme0n1");
  EXPECT_EQ(view.model, "KV-NVMe");
  EXPECT_EQ(view.state, "FAILED");
}

TEST_F(MDPhysicalDriveViewTest, DeviceAbsent) {
  const MDPhysicalDriveView view = ViewMDPhysicalDrive(config_, Pd("nqn.a", 4));
  EXPECT_EQ(view.devpath, "");
  EXPECT_EQ(view.state, "MISSING");
}

TEST_F(MDPhysicalDriveViewTest, GroupNotInConfiguration) {
  struct Case {
    bool present;
    int32_t dg_id;
    const char* state;
  };
  // An absent device is MISSING whatever its group. A present one is UNCONFIGURED_GOOD with group
  // -1, but UNKNOWN with group 9, which the configuration does not hold.
  const Case cases[] = {
      {false, -1, "MISSING"},
      {false, 9, "MISSING"},
      {true, -1, "UNCONFIGURED_GOOD"},
      {true, 9, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    // Clears the device left by the case before, so that present alone decides.
    tree_.Remove("/sys/block");
    if (c.present) tree_.AddNvme("nvme3n1", "nqn.z");
    const MDPhysicalDriveView view = ViewMDPhysicalDrive(config_, Pd("nqn.z", c.dg_id));
    EXPECT_EQ(view.state, c.state) << c.present << " " << c.dg_id;
    EXPECT_EQ(view.devpath, c.present ? "/dev/nvme3n1" : "");
  }
}

}  // namespace
}  // namespace subcmd
