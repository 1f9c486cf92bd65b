/*
 * Checks which NVMe drives the guided creation offers and how each is worded. Reply supplies a
 * fixed list, BuildNVMeDriveMenu filters it by binding and NUMA node, and the tests compare the
 * remaining drives and their option texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subcmd/icreate/icreate_physical_drive.h"

namespace subcmd::icreate {
namespace {

// One drive of the four is bound, and one has node -1 for an unknown NUMA node. The padded model
// and NQN show which of the two is trimmed.
kvapi::NVMeDriveListReply Reply() {
  kvapi::NVMeDriveListReply reply;
  auto add = [&](const char* path, const char* nqn, int32_t numa, bool bound, uint64_t cap) {
    kvapi::NVMeDrive* d = reply.add_nvme_drives();
    d->set_dev_path(path);
    d->set_nqn(nqn);
    d->set_model("Model X  ");
    d->set_numa_node(numa);
    d->set_binded(bound);
    d->set_capacity(cap);
  };
  add("/dev/nvme2n1", "nqn.b ", 1, false, 1024);
  add("/dev/nvme0n1", "nqn.a", 0, true, 1024);
  // 1536 GiB, shown as 1.5 TiB; the ULL suffix keeps the shift from overflowing an int.
  add("/dev/nvme1n1", "nqn.c", -1, false, 1536ULL << 30);
  add("/dev/nvme3n1", "nqn.d", 0, false, 512);
  return reply;
}

std::vector<std::string> Paths(const NVMeDriveMenu& menu) {
  std::vector<std::string> out;
  for (const auto& d : menu.drives) out.push_back(d.dev_path());
  return out;
}

TEST(BuildNVMeDriveMenuTest, OffersUnboundDrivesInReplyOrder) {
  // The argument -1 asks for drives of every node, including the one printed as N/A.
  const NVMeDriveMenu menu = BuildNVMeDriveMenu(Reply(), -1);
  EXPECT_EQ(Paths(menu),
            (std::vector<std::string>{"/dev/nvme2n1", "/dev/nvme1n1", "/dev/nvme3n1"}));
  // The NQN as received (trailing blank kept), the model trimmed.
  EXPECT_EQ(menu.options, (std::vector<std::string>{
                              "NUMA:1, Device Path:/dev/nvme2n1, NQN/WWID:nqn.b , Model:Model X, "
                              "Capacity:1.0 KiB",
                              "NUMA:N/A, Device Path:/dev/nvme1n1, NQN/WWID:nqn.c, Model:Model X, "
                              "Capacity:1.5 TiB",
                              "NUMA:0, Device Path:/dev/nvme3n1, NQN/WWID:nqn.d, Model:Model X, "
                              "Capacity:512 B",
                          }));
}

TEST(BuildNVMeDriveMenuTest, NumaFilter) {
  // nvme0n1 is on node 0 too but is bound, so nvme3n1 alone is left.
  EXPECT_EQ(Paths(BuildNVMeDriveMenu(Reply(), 0)), (std::vector<std::string>{"/dev/nvme3n1"}));
  EXPECT_EQ(Paths(BuildNVMeDriveMenu(Reply(), 1)), (std::vector<std::string>{"/dev/nvme2n1"}));
  // Only -1 disables the filter; another negative value matches no drive,
  // not even one whose node is unknown.
  EXPECT_TRUE(BuildNVMeDriveMenu(Reply(), -2).drives.empty());
  EXPECT_TRUE(BuildNVMeDriveMenu(Reply(), 7).options.empty());
}

}  // namespace
}  // namespace subcmd::icreate
