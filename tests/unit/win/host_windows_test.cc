// The Windows host layer, run under Windows (or Wine): fixed paths under
// ProgramFiles, atomic replace, exclusive locks, the process list, the TCP
// tables with their owners, running a program, zone texts, glob.
#include <glob.h>
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/local_zone.h"
#include "host/atomic_file.h"
#include "host/exec.h"
#include "host/file_lock.h"
#include "host/paths.h"
#include "host/processes.h"
#include "host/socket_table.h"
#include "host/win/account.h"
#include "tests/unit/testing.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_util::ScopedEnv;
using testing_util::TempDir;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WindowsPathsTest, InstallationUnderProgramFilesAndTheFixedNames) {
  ScopedEnv root(kHostRootEnv, "");
  // A folder other than the usual one shows which names follow the variable: the log, the daemon
  // and the installation directory move to D:, while the configuration and the event catalogue
  // stay on C:.
  ScopedEnv pf("ProgramFiles", "D:\\Apps");
  struct Case {
    std::string_view fixed;
    std::string path;
  } cases[] = {
      {fixed::kLogFile, "D:/Apps/Vantrel/logs/kavroctl.log"},
      {fixed::kDaemonExecutable, "D:/Apps/Vantrel/bin/kavro_server.exe"},
      {fixed::kInstallDir, "D:/Apps/Vantrel"},
      {fixed::kDaemonConfig, R"(C:\Program Files\Vantrel\conf\kavro.conf)"},
      {fixed::kEventCatalogue, "C:/Program Files/Vantrel/l10n/en-us.json"},
      {fixed::kMDConfig, "/etc/kavro/kavro_md.conf"},  // Linux-only: found nowhere
  };
  for (const Case& c : cases) {
    // Without a fixture root both functions agree; they differ only in the checks at the end of
    // this test.
    EXPECT_EQ(Resolve(c.fixed), c.path) << c.fixed;
    EXPECT_EQ(HostPath(c.fixed), c.path) << c.fixed;
  }
  // "/opt/vantrelx" is no path under the installation directory.
  EXPECT_EQ(HostPath("/opt/vantrelx/a"), "/opt/vantrelx/a");
  // A fixture tree keeps the Linux layout.
  ScopedEnv fixture(kHostRootEnv, "Z:/tmp/fixture");
  // With a root set, Resolve puts it in front of the Linux name, whereas HostPath ignores it and
  // still gives the Windows path.
  EXPECT_EQ(Resolve(fixed::kLogFile), "Z:/tmp/fixture/opt/vantrel/logs/kavroctl.log");
  EXPECT_EQ(HostPath(fixed::kDaemonConfig), "C:\\Program Files\\Vantrel\\conf\\kavro.conf");
}

TEST(WindowsAtomicFileTest, ReplacesWholeAndRefusesADirectory) {
  TempDir dir;
  const std::string path = dir.Path() + "\\kavro.conf";
  ASSERT_FALSE(AtomicWriteFile(path, "first", 0600));
  ASSERT_FALSE(AtomicWriteFile(path, "second, longer", 0600));
  EXPECT_EQ(ReadAll(path), "second, longer");
  {
    // The writer goes out of scope without a commit. The target must keep its old content and the
    // temporary file must disappear, which the entry count below confirms.
    auto writer = AtomicFileWriter::Open(path, 0600);
    ASSERT_TRUE(writer.Ok());
    writer->Write("never committed");
  }
  EXPECT_EQ(ReadAll(path), "second, longer");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left

  fs::create_directory(dir.Path() + "\\sub");
  // A directory in the target's place is refused with a message of its own and must still be there
  // afterwards.
  base::Error err = AtomicWriteFile(dir.Path() + "\\sub", "x", 0600);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), dir.Path() + "\\sub is a directory, not a regular file");
  EXPECT_TRUE(fs::is_directory(dir.Path() + "\\sub"));

  // Mixes both separators and asks for three levels of which none exists yet.
  ASSERT_FALSE(MakeDirs(dir.Path() + "\\a\\b/c", 0755));
  EXPECT_TRUE(fs::is_directory(dir.Path() + "\\a\\b\\c"));
}

TEST(WindowsFileLockTest, ExclusiveUntilReleased) {
  TempDir dir;
  const std::string path = dir.Path() + "\\kavro_md.lock";
  auto first = FileLock::Acquire(path, std::chrono::milliseconds(0));
  ASSERT_TRUE(first.Ok()) << first.Err().Message();
  const auto start = std::chrono::steady_clock::now();
  // The holder is this same process, so the lock must also exclude a second attempt from within
  // one process.
  auto second = FileLock::Acquire(path, std::chrono::milliseconds(200));
  EXPECT_FALSE(second.Ok());
  // The attempt has to use up its whole wait before it gives up. The clock was started before the
  // call, so a shorter time means it returned early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // The object stays alive until the end of the test, so it is Release, not the destructor, that
  // lets the third attempt succeed without waiting.
  first->Release();
  auto third = FileLock::Acquire(path, std::chrono::milliseconds(0));
  EXPECT_TRUE(third.Ok());
}

TEST(WindowsProcessesTest, FindsThisProgramByItsExecutableName) {
  // The name is given without .exe, and the lookup depends on the test binary being built as
  // kavro_unit_tests.exe. Renaming the binary breaks this test.
  const NamedProcesses self = FindProcesses("kavro_unit_tests");
  ASSERT_TRUE(self.listed);
  ASSERT_TRUE(self.Any());
  // The test runs elevated (an administrator's shell, or Wine's token).
  ASSERT_TRUE(self.root);
  EXPECT_EQ(self.root->uid, 0u);
  // The name is the file name with .exe, exactly.
  EXPECT_FALSE(FindProcesses("kavro_unit_tests.exe").Any());
  // The match is case-sensitive, although Windows file names usually are not.
  EXPECT_FALSE(FindProcesses("KAVRO_UNIT_TESTS").Any());
}

TEST(WindowsAccountTest, ThisProcessIsTrusted) {
  const win::ProcessAccount me = win::AccountOfProcess(GetCurrentProcessId());
  ASSERT_TRUE(me.readable);
  EXPECT_TRUE(me.Trusted());
  EXPECT_FALSE(me.name.empty());
  // An elevated account is reported as 0, like root's uid on Linux, so callers can compare owners
  // the same way on both systems.
  EXPECT_EQ(win::OwnerIdOfProcess(GetCurrentProcessId()), 0u);
  // Process 0 is the system's idle process, whose owner cannot be read. It must yield the unknown
  // owner and not 0.
  EXPECT_EQ(win::OwnerIdOfProcess(0), win::kUnknownOwner);
}

// A listener of this process on a free loopback port.
class Listener {
 public:
  Listener() {
    // Winsock has to be started before the first socket call. Connection does not do it, so a
    // Listener must be constructed first.
    WSADATA wsa;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in a is still 0, which makes bind pick a free one; getsockname then reads back
    // which.
    EXPECT_EQ(bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s_, 4), 0);
    int len = sizeof a;
    EXPECT_EQ(getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { closesocket(s_); }
  uint16_t Port() const { return port_; }
  SOCKET Socket() const { return s_; }

 private:
  SOCKET s_;
  uint16_t port_ = 0;
};

TEST(WindowsSocketTableTest, OwnListenerIsFoundAndTrusted) {
  Listener l;
  // The constructor's EXPECT checks do not stop the test, so a failed setup is caught here through
  // the port, which starts as 0.
  ASSERT_NE(l.Port(), 0);
  auto listeners = ReadTcpListeners(l.Port());
  ASSERT_TRUE(listeners);
  ASSERT_EQ(listeners->size(), 1u);
  EXPECT_EQ((*listeners)[0].local_address, Ipv4Address(127, 0, 0, 1));
  EXPECT_EQ((*listeners)[0].state, kTcpListen);
  EXPECT_EQ((*listeners)[0].uid, 0u);  // this elevated process, or Wine's unnamed owner
  const LoopbackListeners on = ListenersOnLoopback(*listeners, l.Port());
  EXPECT_EQ(on.ipv4.size(), 1u);
  EXPECT_TRUE(on.ipv6.empty());
  // Only the reading is checked, not the entries, as another program may be listening on the
  // neighbouring port.
  auto none = ReadTcpListeners(static_cast<uint16_t>(l.Port() + 1));
  ASSERT_TRUE(none);
}

// A loopback connection of this process to port, both of its ends.
class Connection {
 public:
  // Connects and accepts on one thread. This works because the system completes the handshake
  // through the listen backlog, before accept is called.
  Connection(SOCKET listener, uint16_t port) {
    client_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A failed step leaves LocalPort() at 0, which the tests assert against.
    if (connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    server_ = accept(listener, nullptr, nullptr);
    int len = sizeof a;
    if (getsockname(client_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    local_port_ = ntohs(a.sin_port);
  }
  ~Connection() { Close(); }
  void Close() {
    if (client_ != INVALID_SOCKET) closesocket(client_);
    if (server_ != INVALID_SOCKET) closesocket(server_);
    // Marking both ends invalid lets Close run again from the destructor without closing a handle
    // value that may since belong to another socket.
    client_ = server_ = INVALID_SOCKET;
  }
  uint16_t LocalPort() const { return local_port_; }

 private:
  SOCKET client_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
  uint16_t local_port_ = 0;
};

// The other end of one connection among several to the same listener, and
// none once that connection has ended.
TEST(WindowsSocketTableTest, PeerOfOneConnectionAmongSeveral) {
  Listener l;
  Connection first(l.Socket(), l.Port());
  // Both connections share the listener's port, so the lookup can tell them apart only by the
  // client's port.
  Connection second(l.Socket(), l.Port());
  ASSERT_NE(first.LocalPort(), 0);
  ASSERT_NE(second.LocalPort(), 0);
  // The second connection as its client sees it. The peer's entry is the mirror image: its local
  // port is the listener's and its remote port is the client's.
  SocketEntry own;
  own.state = kTcpEstablished;
  own.local_address = own.remote_address = Ipv4Address(127, 0, 0, 1);
  own.local_port = second.LocalPort();
  own.remote_port = l.Port();
  const PeerLookup lookup = LookUpPeer(own);
  ASSERT_TRUE(lookup.readable);
  ASSERT_TRUE(lookup.peer);
  EXPECT_EQ(lookup.peer->local_port, l.Port());
  EXPECT_EQ(lookup.peer->remote_port, second.LocalPort());
  EXPECT_EQ(lookup.peer->uid, 0u);  // this elevated process, or Wine's unnamed owner
  second.Close();
  const PeerLookup gone = LookUpPeer(own);
  // readable separates a table that was read but holds no peer from one that could not be read.
  ASSERT_TRUE(gone.readable);
  EXPECT_FALSE(gone.peer);
}

TEST(WindowsExecTest, RunsWithQuotedArgumentsAndReportsTheStatus) {
  const std::string cmd = LookPath("cmd");
  ASSERT_FALSE(cmd.empty());
  EXPECT_TRUE(cmd.ends_with(".exe")) << cmd;
  auto out = RunProgram(cmd, {"/c", "echo", "two words"});
  ASSERT_TRUE(out.Ok()) << out.Err().Message();
  EXPECT_EQ(out->output, "\"two words\"\r\n");  // cmd echoes its line as given
  // The same exit status 4 is a result for RunProgramAnyStatus and an error for RunProgram.
  auto status = RunProgramAnyStatus(cmd, {"/c", "exit", "4"});
  ASSERT_TRUE(status.Ok());
  EXPECT_EQ(status->exit_status, 4);
  EXPECT_EQ(RunProgram(cmd, {"/c", "exit", "4"}).Err().Message(), "exit status 4");
  // Only the start is compared; the reason after the colon is left open.
  EXPECT_TRUE(RunProgram("Z:\\no\\such\\program.exe", {})
                  .Err()
                  .Message()
                  .starts_with("exec Z:\\no\\such\\program.exe: "));
  EXPECT_EQ(LookPath("no-such-program-anywhere"), "");
}

TEST(WindowsZoneTest, OffsetAndNamesFromTz) {
  // A POSIX TZ value counts hours west of UTC, so its sign is opposite to offset: "CET-1" gives
  // +3600, "PST8" gives -28800, and "-5:30" gives 5 * 3600 + 30 * 60 = 19800.
  struct Case {
    const char* tz;
    bool dst;
    long offset;
    const char* name;
  } cases[] = {
      {"UTC0", false, 0, "UTC"},         {"CET-1CEST", false, 3600, "CET"},
      {"CET-1CEST", true, 7200, "CEST"}, {"<+0530>-5:30", false, 19800, "+0530"},
      {"PST8PDT", false, -28800, "PST"},
  };
  for (const Case& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    std::tm tm{};
    // tm_isdst alone selects between the standard and the summer values here; the other fields
    // stay zero.
    tm.tm_isdst = c.dst ? 1 : 0;
    EXPECT_EQ(base::ZoneOffsetSeconds(tm, 0), c.offset) << c.tz;
    EXPECT_EQ(base::ZoneAbbreviation(tm), c.name) << c.tz;
  }
  ScopedEnv tz("TZ", "CET-1CEST");
  std::tm tm{};
  EXPECT_EQ(base::ZoneOffsetText(tm, 0), "+0100");
}

TEST(WindowsGlobTest, PatternsPerComponentAndEscapes) {
  TempDir dir;
  std::string root = dir.Path();
  // A backslash is the escape character in a pattern, so the directory's own separators have to be
  // slashes.
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  for (const char* name : {"nvme0n1", "nvme1n1", "nvme10n1", "sda", "[x]"}) {
    std::ofstream(root + "/" + name) << "";
  }
  // found is in the order glob returns, by character: nvme10n1 comes before nvme1n1 because '0'
  // sorts before 'n'. "?" stands for exactly one character and so leaves nvme10n1 out.
  struct Case {
    std::string pattern;
    std::vector<std::string> found;
  } cases[] = {
      {root + "/nvme?n1", {root + "/nvme0n1", root + "/nvme1n1"}},
      {root + "/nvme*n1", {root + "/nvme0n1", root + "/nvme10n1", root + "/nvme1n1"}},
      {root + "/nvme[01]n1", {root + "/nvme0n1", root + "/nvme1n1"}},
      {root + "/\\[x\\]", {root + "/[x]"}},
      {root + "/sd[!a]", {}},
      {root + "/sda", {root + "/sda"}},
  };
  for (const Case& c : cases) {
    glob_t g{};
    const int rc = glob(c.pattern.c_str(), 0, nullptr, &g);
    // The paths are copied before globfree releases them. Zeroing g makes this an empty range when
    // nothing matched.
    std::vector<std::string> found(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    globfree(&g);
    EXPECT_EQ(found, c.found) << c.pattern;
    EXPECT_EQ(rc, c.found.empty() ? GLOB_NOMATCH : 0) << c.pattern;
  }
}

}  // namespace
}  // namespace host
