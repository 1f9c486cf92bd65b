// The kernel texts the daemon check reads: the TCP socket tables, a process's
// status, and the passwd file that names a listener's owner.
#include <gtest/gtest.h>

#include <string>

#include "host/processes.h"
#include "host/socket_table.h"
#include "host/users.h"

namespace {

using host::Ipv4Address;
using host::SocketAddress;
using host::SocketEntry;

// Part of the parser's input, because the kernel's table starts with this line and it must not
// turn into an entry.
constexpr const char* kTcpHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One table line; addresses as the kernel prints them, port 50056 = C388.
std::string Line(const std::string& local, const std::string& remote, const std::string& state,
                 uint32_t uid, uint64_t inode) {
  // The columns follow the heading: queues, timer and retransmits stand between the state and the
  // uid, and the lone 0 after the uid is the timeout. A parser that miscounts there would take the
  // timeout for the inode.
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

const std::string kV4Loopback = "0100007F";
const std::string kV4Any = "00000000";
// An IPv6 address is four such numbers, each reversed by itself: the last one of ::1 is 00000001
// and prints as 01000000.
const std::string kV6Loopback = "00000000000000000000000001000000";
const std::string kV6Any = "00000000000000000000000000000000";
const std::string kV6Mapped = "0000000000000000FFFF00000100007F";  // ::ffff:127.0.0.1

// Six lines go in and three entries come out. The heading, the garbage and the seven-digit address
// are dropped, and parsing carries on after a bad line.
TEST(SocketTable, ParsesBothFamiliesAndSkipsWhatIsNoEntry) {
  const std::string text =
      std::string(kTcpHeading) + Line(kV4Loopback + ":C388", "00000000:0000", "0A", 65534, 4711) +
      "   1: garbage\n" + Line(kV6Loopback + ":C388", kV6Any + ":0000", "0A", 0, 4712) +
      Line(kV6Mapped + ":9C40", kV6Mapped + ":C388", "01", 7, 4713) +
      Line("0100007:C388", "00000000:0000", "0A", 0, 1);  // short address
  const auto table = host::ParseSocketTable(text);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].local_address, Ipv4Address(127, 0, 0, 1));
  EXPECT_EQ(table[0].local_port, 50056);
  EXPECT_EQ(table[0].state, host::kTcpListen);
  EXPECT_EQ(table[0].uid, 65534u);
  EXPECT_EQ(table[0].inode, 4711u);
  EXPECT_EQ(table[1].local_address, host::kIpv6Loopback);
  EXPECT_EQ(table[1].remote_address, host::kIpv6Any);
  // A mapped address parses to the same value as the plain IPv4 one, so entries of the two tables
  // can be compared directly.
  EXPECT_EQ(table[2].local_address, Ipv4Address(127, 0, 0, 1));
  EXPECT_EQ(table[2].remote_port, 50056);
  EXPECT_EQ(table[2].state, host::kTcpEstablished);
}

// Which listeners a connection to 127.0.0.1 and to ::1 may reach, as inodes.
TEST(SocketTable, ListenersOnTheLoopback) {
  // The numbers in ipv4 and ipv6 are the inodes given to Line. The table does not show whether an
  // IPv6 wildcard socket also takes IPv4, so on its own it is listed under both; next to an IPv4
  // listener on the port it is listed under IPv6 only.
  struct Case {
    const char* what;
    std::string table;
    std::vector<uint64_t> ipv4, ipv6;
  } cases[] = {
      {"IPv4 loopback only", Line(kV4Loopback + ":C388", "00000000:0000", "0A", 0, 1), {1}, {}},
      {"IPv4 wildcard", Line(kV4Any + ":C388", "00000000:0000", "0A", 0, 1), {1}, {}},
      {"another port, another address, a connection: none",
       Line(kV4Loopback + ":C389", "00000000:0000", "0A", 0, 1) +
           Line("0200007F:C388", "00000000:0000", "0A", 0, 2) +
           Line(kV4Loopback + ":C388", kV4Loopback + ":9C40", "01", 0, 3),
       {},
       {}},
      {"IPv6 loopback only", Line(kV6Loopback + ":C388", kV6Any + ":0000", "0A", 0, 1), {}, {1}},
      {"IPv6 wildcard alone may be dual-stack",
       Line(kV6Any + ":C388", kV6Any + ":0000", "0A", 0, 1),
       {1},
       {1}},
      {"beside an IPv4 listener the IPv6 wildcard is IPv6-only",
       Line(kV4Loopback + ":C388", "00000000:0000", "0A", 0, 1) +
           Line(kV6Any + ":C388", kV6Any + ":0000", "0A", 65534, 2),
       {1},
       {2}},
      {"IPv4-mapped loopback in the IPv6 table",
       Line(kV6Mapped + ":C388", kV6Any + ":0000", "0A", 0, 1),
       {1},
       {}},
  };
  for (const Case& c : cases) {
    const auto on = host::ListenersOnLoopback(host::ParseSocketTable(c.table), 50056);
    std::vector<uint64_t> v4, v6;
    for (const SocketEntry& e : on.ipv4) v4.push_back(e.inode);
    for (const SocketEntry& e : on.ipv6) v6.push_back(e.inode);
    EXPECT_EQ(v4, c.ipv4) << c.what;
    EXPECT_EQ(v6, c.ipv6) << c.what;
  }
}

// The server's end of a client's connection, also when an IPv4 connection
// was accepted by a dual-stack IPv6 socket.
TEST(SocketTable, PeerOfAConnection) {
  // The peer is the entry with both ends swapped: 9C40 to C388 is answered by C388 to 9C40, inode
  // 11. The connection from 9C41 has no such counterpart and so no peer. The two ends have
  // different uids, which shows that the owner reported is the server's.
  const auto table =
      host::ParseSocketTable(Line(kV4Loopback + ":9C40", kV4Loopback + ":C388", "01", 0, 10) +
                             Line(kV6Mapped + ":C388", kV6Mapped + ":9C40", "01", 65534, 11) +
                             Line(kV4Loopback + ":9C41", kV4Loopback + ":C388", "01", 0, 12));
  ASSERT_EQ(table.size(), 3u);
  const auto peer = host::PeerOf(table, table[0]);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->inode, 11u);
  EXPECT_EQ(peer->uid, 65534u);
  EXPECT_FALSE(host::PeerOf(table, table[2]));
}

TEST(ProcessStatus, EffectiveUid) {
  // The four numbers are the real, effective, saved and filesystem uid, and the second is wanted:
  // 5 6 7 8 gives 6. A missing, cut or non-numeric field gives nullopt and not 0, which would read
  // as root.
  struct Case {
    std::string status;
    std::optional<uint32_t> uid;
  } cases[] = {
      {"Name:\tkavro_server\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n", 0},
      {"Name:\tx\nUid:\t1000\t0\t0\t0\n", 0},  // a set-user-ID root program
      {"Name:\tx\nUid:\t0\t65534\t0\t0\n", 65534},
      {"Uid:\t5\t6\t7\t8\n", 6},
      {"Name:\tx\nGid:\t0\t0\t0\t0\n", std::nullopt},
      {"Name:\tx\nUid:\t0\n", std::nullopt},
      {"Name:\tx\nUid:\t0\tx\t0\t0\n", std::nullopt},
      {"Name:\tUid:\t0\t0\n", std::nullopt},  // not at a line start
  };
  for (const Case& c : cases) EXPECT_EQ(host::EffectiveUidInStatus(c.status), c.uid) << c.status;
}

TEST(Passwd, UserNameOfUid) {
  // The third field is matched, so a line cut after it still counts, even without a final newline,
  // while the line with two fields is passed over. The entry for uid 7 has an escape sequence in
  // its name that would clear a terminal if printed.
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "# comment\n"
      "evil\x1b[2J:x:7:7::/:/bin/sh\n"
      "short:x\n"
      "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
      "second:x:65534:1::/:/bin/sh\n"
      "last:x:42";
  EXPECT_EQ(host::UserNameInPasswd(passwd, 0), "root");
  EXPECT_EQ(host::UserNameInPasswd(passwd, 65534), "nobody");  // the first entry wins
  EXPECT_EQ(host::UserNameInPasswd(passwd, 42), "last");
  EXPECT_EQ(host::UserNameInPasswd(passwd, 7), std::nullopt);  // not a plain name
  // No entry has this uid; the result is the same nullopt as for an unusable name.
  EXPECT_EQ(host::UserNameInPasswd(passwd, 1000), std::nullopt);
}

}  // namespace
