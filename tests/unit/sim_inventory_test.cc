// The simulated drives: defaults, the inventory file, device names.
#include <gtest/gtest.h>

#include "sim/store/inventory.h"

namespace sim {
namespace {

// ValidateInventory returns an error, so false means that the built-in inventory passes. The first
// and the last drive must sit on different NUMA nodes.
TEST(SimInventory, Defaults) {
  Inventory inv = DefaultInventory(8);
  ASSERT_EQ(inv.drives.size(), 8u);
  EXPECT_FALSE(ValidateInventory(inv));
  EXPECT_EQ(inv.drives[0].dev_path, "/dev/nvme0n1");
  EXPECT_EQ(inv.drives[0].numa_node, 0);
  EXPECT_EQ(inv.drives[7].numa_node, 1);
  // The controller path drops the namespace suffix from /dev/nvme7n1, while DevName drops only the
  // directory.
  EXPECT_EQ(inv.drives[7].Controller(), "/dev/nvme7");
  EXPECT_EQ(inv.drives[7].DevName(), "nvme7n1");
  EXPECT_EQ(inv.ports.size(), 2u);
}

// The result is an optional index into the list, so "not found" stays distinct from drive 0.
TEST(SimInventory, FindByAnyName) {
  Inventory inv = DefaultInventory(4);
  const Drive& d = inv.drives[2];
  EXPECT_EQ(FindDrive(inv.drives, "/dev/nvme2n1"), 2u);
  EXPECT_EQ(FindDrive(inv.drives, "/dev/nvme2"), 2u);
  EXPECT_EQ(FindDrive(inv.drives, d.nqn), 2u);
  // Trailing blanks are ignored in the comparison.
  EXPECT_EQ(FindDrive(inv.drives, d.nqn + "  "), 2u);
  EXPECT_EQ(FindDrive(inv.drives, "uuid." + d.uuid), 2u);
  EXPECT_EQ(FindDrive(inv.drives, "eui." + d.eui), 2u);
  EXPECT_FALSE(FindDrive(inv.drives, "/dev/nvme9n1"));
  // This is a prefix of every device path and must match none: only whole names count.
  EXPECT_FALSE(FindDrive(inv.drives, "/dev/nvme"));
  EXPECT_FALSE(FindDrive(inv.drives, ""));
}

// The file may be a bare array of drives or an object with "drives" and "ports".
TEST(SimInventory, ParseFile) {
  auto inv = ParseInventory(R"([
    {"nqn": "nqn.2020-01.com.example:a", "nsid": 1, "model": "Example A", "serial": "A1",
     "fw_rev": "1.2", "capacity": 2000398934016, "numa_node": -1, "address": "0000:5e:00.0",
     "dev_path": "/dev/nvme10n1"},
    {"serial": "B2", "dev_path": "/dev/nvme11n1", "capacity": 1073741824}
  ])");
  ASSERT_TRUE(inv.Ok()) << inv.Err().Message();
  ASSERT_EQ(inv->drives.size(), 2u);
  EXPECT_EQ(inv->drives[0].capacity, 2000398934016ULL);
  EXPECT_EQ(inv->drives[0].numa_node, -1);
  // The second drive gives no NQN, so one is built from its serial, B2.
  EXPECT_EQ(inv->drives[1].nqn, "nqn.2023-04.com.vantrel:nvm-subsys-sn-B2");
  EXPECT_EQ(inv->ports.size(), 2u);  // default ports when none are given

  auto with_ports =
      ParseInventory(R"({"drives": [], "ports": [{"port_id": 7, "ip": "10.0.0.1"}]})");
  ASSERT_TRUE(with_ports.Ok()) << with_ports.Err().Message();
  // Ports from the file replace the two default ones instead of joining them, and a missing
  // transport becomes "tcp".
  ASSERT_EQ(with_ports->ports.size(), 1u);
  EXPECT_EQ(with_ports->ports[0].trans_type, "tcp");
}

TEST(SimInventory, Refusals) {
  EXPECT_FALSE(ParseInventory("not json").Ok());
  EXPECT_FALSE(ParseInventory(R"({"x": 1})").Ok());
  EXPECT_FALSE(ParseInventory(R"([{"dev_path": "nvme0n1"}])").Ok());
  EXPECT_FALSE(ParseInventory(R"([{"capacity": 1000}])").Ok());
  // One byte more than the 1073741824 accepted in ParseFile, so the odd byte and not the size
  // causes the refusal.
  EXPECT_FALSE(ParseInventory(R"([{"capacity": 1073741825}])").Ok());
  // Nothing but the serial is repeated here; the second drive names its own device path.
  EXPECT_FALSE(
      ParseInventory(R"([{"serial": "A"}, {"serial": "A", "dev_path": "/dev/nvme5n1"}])").Ok());
  EXPECT_FALSE(ParseInventory(R"([{"capacity": "big"}])").Ok());
}

TEST(SimInventory, NumbersOutOfRangeNameTheLine) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"[\n  {\"dev_path\": \"/dev/nvme0n1\",\n   \"capacity\": 1.8e54}\n]",
       "drive 0: field \"capacity\" must be an integer from 0 to 18446744073709551615, not "
       "1.8e+54 (line 3)"},
      {R"({"drives": [{}, {"nsid": -1e30}]})",
       "drive 1: field \"nsid\" must be an integer from -2147483648 to 2147483647, not -1e+30 "
       "(line 1)"},
      {"[{\"slot_id\": 2.5}]", "field \"slot_id\" must be an integer"},
      {"{\"drives\": [],\n\"ports\": [\n{\"port_id\": 99999999999}]}",
       "port 0: field \"port_id\" must be an integer from -2147483648 to 2147483647, not "
       "99999999999 (line 3)"},
  };
  for (const auto& c : cases) {
    auto inv = ParseInventory(c.text);
    ASSERT_FALSE(inv.Ok()) << c.text;
    EXPECT_NE(inv.Err().Message().find(c.message), std::string::npos) << inv.Err().Message();
  }
}

TEST(SimInventory, SmartLog) {
  Inventory inv = DefaultInventory(2);
  kvapi::NVMeSMARTLog first = SmartLog(inv.drives[0], 0, false);
  // The read counter of drive 0 spills into its high half, so a reader that uses only the low half
  // gets it wrong.
  EXPECT_EQ(first.data_units_read_high(), 1u);
  kvapi::NVMeSMARTLog failed = SmartLog(inv.drives[1], 1, true);
  EXPECT_NE(failed.critical_warning(), 0u);
  EXPECT_GT(failed.media_errors_low(), 0u);
  // The same arguments must give identical bytes, so the log cannot depend on chance or on the
  // time of the call.
  EXPECT_EQ(SmartLog(inv.drives[1], 1, false).SerializeAsString(),
            SmartLog(inv.drives[1], 1, false).SerializeAsString());
}

}  // namespace
}  // namespace sim
