/*
 * Drives an spdlog file sink, a console sink and the package-level loggers built on them, and
 * compares the exact bytes they leave in files and streams. The file sink tests log through a
 * fixture that pairs one sink with its own level switch and error stream, on a path inside a
 * temporary directory or on a device that refuses writes. The tests of the package-level loggers
 * instead point the host root at a temporary tree, call New so the log path follows it, and undo
 * both afterwards because that state is shared by the whole process. A few tests call the
 * formatting, naming and masking functions directly with fixed input.
 */
#include "kvlog/kvlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/paths.h"
#include "kvlog/command_line.h"
#include "kvlog/sinks.h"
#include "tests/unit/testing.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// A file that can't be opened reads as an empty string, so a check that some text is absent also
// passes when the file is missing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Needs a stream open for reading and writing, such as one from tmpfile. The flush pushes out
// buffered writes before the rewind, and the read starts at the beginning wherever the last write
// ended.
std::string ReadStream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// Directory iteration has no defined order, so the names are sorted to let tests compare whole
// lists. Only the top level is listed, and subdirectories count as entries.
std::vector<std::string> ListDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the calendar year and a month from 1, which tm stores as years since 1900 and months from
// 0: 2024 and 5 become 124 and 4. timegm reads the fields as UTC, so the result doesn't depend on
// TZ.
system_clock::time_point UtcTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms);
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kvlog_test.XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the writable buffer of a local string.
    path_ = mkdtemp(tmpl.data());
  }
  // Declare a TempDir before the sinks that write into it: locals are destroyed in reverse, so the
  // sinks are gone before the tree is removed.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using testing_util::ScopedEnv;

// A sink on an explicit path with its own level switch and error stream.
struct FileSinkFixture {
  // The defaults, 1 MiB and seven backups, keep rotation out of tests that write only a few lines.
  // The fixed 123 stands where a process id would, so expected lines can be written out in full.
  explicit FileSinkFixture(const fs::path& path, std::uint64_t max_bytes = 1 << 20,
                           int max_backups = 7)
      : err(std::tmpfile()),
        sink(std::make_shared<kvlog::RotatingFileSink>(path.string(), &level, max_bytes,
                                                       max_backups, err)),
        logger("kavroctl[123]", sink) {
    // The logger passes everything on, which leaves the sink's own level switch as the one filter
    // under test.
    logger.set_level(spdlog::level::trace);
  }
  // This body runs before the members are destroyed, so the sink outlives the stream and must not
  // write to it from its destructor.
  ~FileSinkFixture() { std::fclose(err); }

  // The order of these members matters: the sink is built from the address of level and the value
  // of err, and the logger from the sink. Members are initialised in declaration order, whatever
  // the initialiser list says.
  std::atomic<kvlog::Level> level{kvlog::Level::kInfo};
  std::FILE* err;
  std::shared_ptr<kvlog::RotatingFileSink> sink;
  spdlog::logger logger;
};

// The raw string breaks before its closing parenthesis on purpose: that line break is the newline
// the log line must end with.
const std::regex kFileLine(
    R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] kavroctl\[123\] kavroctl list pd
)");

TEST(KvlogFormat, FileLineLayout) {
  TempDir tmp;
  FileSinkFixture f(tmp.path() / "kavroctl.log");
  f.logger.info("{} {}", "kavroctl", "list pd");
  std::string text = ReadAll(tmp.path() / "kavroctl.log");
  EXPECT_TRUE(std::regex_match(text, kFileLine)) << text;

  // Local time, milliseconds, three digits.
  ScopedEnv tz("TZ", "XST-2");
  // In POSIX notation XST-2 lies two hours east of UTC, so 11:45:12 UTC must print as 13:45:12.
  // The 5 milliseconds must be padded to 005.
  spdlog::details::log_msg msg(UtcTime(2024, 5, 6, 11, 45, 12, 5), spdlog::source_loc{},
                               "kavroctl[4312]", spdlog::level::info, "kavroctl list pd");
  EXPECT_EQ(kvlog::FormatFileLine(msg),
            "[2024-05-06 13:45:12.005] [INFO] kavroctl[4312] kavroctl list pd\n");
}

TEST(KvlogFormat, TagsAndColoursPerLevel) {
  struct Case {
    spdlog::level::level_enum level;
    std::string file_tag;
    std::string console_prefix;
  };
  // Error and critical share red on the console, so only the tag tells them apart.
  const Case cases[] = {
      {spdlog::level::debug, "[DEBUG]", "\33[35m[DEBUG]\33[0m "},
      {spdlog::level::info, "[INFO]", "\33[32m[INFO]\33[0m "},
      {spdlog::level::warn, "[WARN]", "\33[33m[WARN]\33[0m "},
      {spdlog::level::err, "[ERROR]", "\33[31m[ERROR]\33[0m "},
      {spdlog::level::critical, "[FATAL]", "\33[31m[FATAL]\33[0m "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_tag);
    spdlog::details::log_msg msg(system_clock::now(), spdlog::source_loc{}, "n", c.level, "m");
    std::string line = kvlog::FormatFileLine(msg);
    // The timestamp takes 25 characters with its brackets and the space after it one more, so the
    // tag starts at offset 26.
    EXPECT_EQ(line.substr(26), c.file_tag + " n m\n");

    std::FILE* out = std::tmpfile();
    std::atomic<kvlog::Level> level{kvlog::Level::kDebug};
    spdlog::logger console("", std::make_shared<kvlog::ConsoleSink>(out, &level));
    // An spdlog logger starts at info and would drop the debug case before the sink saw it.
    console.set_level(spdlog::level::trace);
    console.log(c.level, "m");
    EXPECT_EQ(ReadStream(out), c.console_prefix + "m\n");
    std::fclose(out);
  }
}

TEST(KvlogFormat, BackupNames) {
  const auto t = UtcTime(2024, 5, 6, 11, 45, 12, 345);
  struct Case {
    std::string path;
    int serial;
    std::string want;
  };
  // Time and serial go before the extension, and serial 0 adds nothing. The dot in logs.d belongs
  // to the directory, so app counts as having no extension, while a.b.log splits at its last dot.
  const Case cases[] = {
      {"/opt/vantrel/logs/kavroctl.log", 0,
       "/opt/vantrel/logs/kavroctl-2024-05-06T11-45-12.345.log"},
      {"/opt/vantrel/logs/kavroctl.log", 2,
       "/opt/vantrel/logs/kavroctl-2024-05-06T11-45-12.345-2.log"},
      {"logs.d/app", 0, "logs.d/app-2024-05-06T11-45-12.345"},
      {"a.b.log", 0, "a.b-2024-05-06T11-45-12.345.log"},
  };
  // Backup names use UTC whatever the local zone.
  ScopedEnv tz("TZ", "XST-2");
  // The zone is two hours ahead here, yet the names must still say 11 and not 13.
  for (const Case& c : cases) EXPECT_EQ(kvlog::BackupName(c.path, t, c.serial), c.want);
}

TEST(KvlogFile, CreatedOnFirstWriteOnly) {
  TempDir tmp;
  fs::path path = tmp.path() / "a" / "b" / "kavroctl.log";
  {
    FileSinkFixture f(path);
    // Neither a flush nor an entry below the threshold may open the file or create its parents, so
    // the check looks for the topmost missing directory.
    f.logger.flush();
    f.logger.debug("below the level");
    EXPECT_FALSE(fs::exists(tmp.path() / "a"));
    f.logger.info("first");
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(ReadStream(f.err), "");
  }
  // A new process appends to the existing file.
  FileSinkFixture g(path);
  g.logger.info("second");
  std::string text = ReadAll(path);
  // The bracket after the newline shows that the second entry starts right behind the first, so
  // the reopened file was neither truncated nor padded.
  EXPECT_NE(text.find("] [INFO] kavroctl[123] first\n["), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("] [INFO] kavroctl[123] second\n")) << text;
}

TEST(KvlogFile, RotatesWhenTheLimitWouldBeExceeded) {
  TempDir tmp;
  fs::path path = tmp.path() / "kavroctl.log";
  // Learn one line's length, then allow exactly two lines per file.
  std::uint64_t line_len;
  {
    FileSinkFixture probe(path);
    probe.logger.info("entry 0");
    // The size is read with the sink still open and no flush, so an entry must have reached the
    // file by the time the logging call returns.
    line_len = fs::file_size(path);
    fs::remove(path);
  }
  // The entries differ in one digit only, so all have the probe's length. At 55 bytes a line the
  // limit is 110: two entries fill it exactly, and a third would make 165 and must rotate first.
  FileSinkFixture f(path, 2 * line_len);
  f.logger.info("entry 1");
  f.logger.info("entry 2");  // exactly at the limit: no rotation
  EXPECT_EQ(ListDir(tmp.path()), std::vector<std::string>{"kavroctl.log"});
  f.logger.info("entry 3");
  std::vector<std::string> names = ListDir(tmp.path());
  ASSERT_EQ(names.size(), 2u);
  std::string backup = names[0] == "kavroctl.log" ? names[1] : names[0];
  EXPECT_TRUE(std::regex_match(
      backup, std::regex(R"(kavroctl-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)")))
      << backup;
  // Rotation comes before the write, so the entry that triggers it belongs to the new file and not
  // to the backup.
  EXPECT_EQ(ReadAll(tmp.path() / backup).find("entry 3"), std::string::npos);
  EXPECT_NE(ReadAll(tmp.path() / backup).find("entry 2"), std::string::npos);
  EXPECT_NE(ReadAll(path).find("entry 3"), std::string::npos);
  EXPECT_EQ(ReadStream(f.err), "");
}

TEST(KvlogFile, EighthRotationKeepsSevenNewestBackups) {
  TempDir tmp;
  fs::path path = tmp.path() / "kavroctl.log";
  // A limit of one byte rotates before every entry but the first; rotations
  // within one millisecond must get distinct names and keep their order.
  FileSinkFixture f(path, 1);
  // The first entry goes into an empty file although it is over the limit. The other eight each
  // rotate, giving backups of entries 1 to 8; seven are kept, so entry 1 goes and entry 9 is in
  // the current file.
  for (int i = 1; i <= 9; ++i) f.logger.info("entry {}", i);

  std::vector<std::string> names = ListDir(tmp.path());
  ASSERT_EQ(names.size(), 8u);
  // The optional suffix is the serial that separates rotations sharing a millisecond.
  const std::regex backup_name(R"(kavroctl-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}(-\d+)?\.log)");
  std::string kept;
  for (const std::string& name : names) {
    if (name == "kavroctl.log") continue;
    EXPECT_TRUE(std::regex_match(name, backup_name)) << name;
    kept += ReadAll(tmp.path() / name);
  }
  EXPECT_EQ(kept.find("entry 1\n"), std::string::npos) << "oldest backup was kept";
  for (int i = 2; i <= 8; ++i) {
    EXPECT_NE(kept.find("entry " + std::to_string(i) + "\n"), std::string::npos) << i;
  }
  EXPECT_NE(ReadAll(path).find("entry 9\n"), std::string::npos);
  EXPECT_EQ(ReadStream(f.err), "");
}

TEST(KvlogFile, CleanupSortsByTimeInNameAndIgnoresOtherFiles) {
  TempDir tmp;
  fs::path path = tmp.path() / "kavroctl.log";
  // Seven older backups, written in an order unlike their times, plus files
  // that only look similar.
  const std::vector<std::string> old = {
      "kavroctl-2021-01-01T00-00-00.000.log", "kavroctl-2020-06-01T00-00-00.000-1.log",
      "kavroctl-2020-06-01T00-00-00.000.log", "kavroctl-2022-01-01T00-00-00.000.log",
      "kavroctl-2023-01-01T00-00-00.000.log", "kavroctl-2023-01-01T00-00-00.000-1.log",
      "kavroctl-2019-12-31T23-59-59.999.log",
  };
  // Each differs in one respect: no time in the name, another base name, another extension. The
  // two dated 2000 would be the first to go if they were counted as backups.
  const std::vector<std::string> others = {"kavroctl-notes.log",
                                           "other-2000-01-01T00-00-00.000.log",
                                           "kavroctl-2000-01-01T00-00-00.000.txt"};
  // The 2021 backup is written first and the 2019 one last, so choosing by file age instead of by
  // the time in the name could delete the wrong one.
  for (const auto& n : old) std::ofstream(tmp.path() / n) << "old\n";
  for (const auto& n : others) std::ofstream(tmp.path() / n) << "other\n";
  std::ofstream(path) << "current\n";

  // The existing content is already past one byte, so the very first entry rotates: a file found
  // on opening counts with its full size.
  FileSinkFixture f(path, 1);
  f.logger.info("new");  // one rotation: eight backups, the oldest goes

  std::vector<std::string> names = ListDir(tmp.path());
  EXPECT_EQ(std::count(names.begin(), names.end(), "kavroctl-2019-12-31T23-59-59.999.log"), 0);
  for (const auto& n : old) {
    if (n == "kavroctl-2019-12-31T23-59-59.999.log") continue;
    EXPECT_TRUE(fs::exists(tmp.path() / n)) << n;
  }
  for (const auto& n : others) EXPECT_TRUE(fs::exists(tmp.path() / n)) << n;
  EXPECT_EQ(names.size(), 6u + 1 + 1 + others.size());  // kept, new backup, current, others
}

// The mask keeps the set-id and sticky bits as well, so comparing with owner read and write
// demands exactly 0600.
fs::perms Perms(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// The log holds every command line: it and its backups are the owner's only,
// and a log left from before with bits for others loses them.
TEST(KvlogFile, LogAndBackupsArePrivate) {
  TempDir tmp;
  fs::path path = tmp.path() / "kavroctl.log";
  {
    FileSinkFixture f(path, 1);  // every entry but the first rotates
    // Three entries make two rotations, hence two backups and the current file.
    for (int i = 0; i < 3; ++i) f.logger.info("entry {}", i);
  }
  std::vector<std::string> names = ListDir(tmp.path());
  ASSERT_EQ(names.size(), 3u);
  for (const auto& n : names) {
    EXPECT_EQ(Perms(tmp.path() / n), fs::perms::owner_read | fs::perms::owner_write) << n;
  }

  for (const auto& n : names) fs::remove(tmp.path() / n);
  std::ofstream(path) << "from before\n";
  // The mode is set explicitly because the umask decides what the stream creates, and it might
  // already have withheld the bits this case needs.
  fs::permissions(path, fs::perms(0644));
  FileSinkFixture g(path);
  g.logger.info("appended");
  EXPECT_EQ(Perms(path), fs::perms::owner_read | fs::perms::owner_write);
  // The old content must survive, so the mode has to be tightened on the existing file and not by
  // replacing it.
  EXPECT_TRUE(ReadAll(path).starts_with("from before\n"));
}

TEST(KvlogCommandLine, MasksEverythingAfterTheSedOfEditConfig) {
  struct Case {
    std::vector<std::string_view> argv;
    std::string logged;
  };
  // Each word after sed becomes four stars whatever its length, flags included. Short forms such
  // as e and conf must be recognised too, and an option with its value between the command words
  // must not hide them. The same words under delete stay readable.
  const Case cases[] = {
      {{"kavroctl", "edit", "config", "sed", "nqn.2023-04.com.x:y", "SECRETKEY"},
       "kavroctl edit config sed **** ****"},
      {{"kavroctl", "e", "conf", "sed", "file", "keys.txt"}, "kavroctl e conf sed **** ****"},
      {{"/usr/bin/kavroctl", "edit", "--format", "json", "config", "sed", "--verbosity", "K"},
       "/usr/bin/kavroctl edit --format json config sed **** ****"},
      {{"kavroctl", "edit", "config", "sed"}, "kavroctl edit config sed"},
      {{"kavroctl", "list", "pd", "--dg-id", "0"}, "kavroctl list pd --dg-id 0"},
      {{"kavroctl", "delete", "config", "sed", "nqn.x"}, "kavroctl delete config sed nqn.x"},
      {{"kavroctl"}, "kavroctl"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvlog::LoggedCommandLine(c.argv), c.logged);
}

TEST(KvlogFile, WriteFailuresGiveOneStderrLineAndNoException) {
  struct Case {
    std::string name;
    std::string path;  // "{tmp}" is replaced by the temp directory
    std::string reason;
  };
  // The two cases fail at different steps: a regular file in place of a directory stops the open,
  // while /dev/full opens normally and refuses the write.
  const Case cases[] = {
      {"parent is a file", "{tmp}/blocker/logs/kavroctl.log",
       "open {tmp}/blocker/logs/kavroctl.log: not a directory"},
      {"device full", "/dev/full", "write /dev/full: no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::ofstream(tmp.path() / "blocker") << "x";
    // Replaces each placeholder, five characters long, until none is left. It serves both the path
    // and the expected reason, so the two name the same directory.
    auto fill = [&](std::string s) {
      for (size_t at; (at = s.find("{tmp}")) != std::string::npos;) {
        s.replace(at, 5, tmp.path().string());
      }
      return s;
    };
    FileSinkFixture f(fill(c.path));
    EXPECT_NO_THROW(f.logger.info("kavroctl list pd"));
    std::string err = ReadStream(f.err);
    // The reason contains a path, so its regex metacharacters are escaped to match literally.
    // Matching the whole stream also proves that nothing but this one line was reported.
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})? [+-]\d{4} \S+ write error: )" +
        std::regex_replace(fill(c.reason), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
  }
}

TEST(KvlogFile, LevelSwitchFiltersEntries) {
  struct Case {
    kvlog::Level threshold;
    spdlog::level::level_enum entry;
    bool written;
  };
  // An entry at exactly the threshold is written, as the info and debug pairs show.
  const Case cases[] = {
      {kvlog::Level::kInfo, spdlog::level::debug, false},
      {kvlog::Level::kInfo, spdlog::level::info, true},
      {kvlog::Level::kInfo, spdlog::level::err, true},
      {kvlog::Level::kDebug, spdlog::level::debug, true},
      {kvlog::Level::kWarn, spdlog::level::info, false},
      {kvlog::Level::kError, spdlog::level::critical, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.threshold) << " " << c.entry);
    TempDir tmp;
    FileSinkFixture f(tmp.path() / "kavroctl.log");
    // The sink holds a pointer to this switch, so a change made after construction applies to the
    // next entry.
    f.level = c.threshold;
    f.logger.log(c.entry, "x");
    // The file appears with the first written entry, so its existence tells whether the entry
    // passed.
    EXPECT_EQ(fs::exists(tmp.path() / "kavroctl.log"), c.written);
  }
}

// The package-level loggers, pointed at a fixture host tree.
class KvlogPackage : public testing::Test {
 protected:
  void SetUp() override {
    // The variable must be set before New, which picks up the log path from it.
    root_env_.emplace(host::kHostRootEnv, tmp_.path().string());
    kvlog::New();
  }
  void TearDown() override {
    // The level switches are shared by the process, and a later test expects debug entries to be
    // hidden at the start.
    kvlog::SetConsoleLevel(kvlog::Level::kInfo);
    kvlog::SetFileLevel(kvlog::Level::kInfo);
    // The override has to end before New runs, or the loggers would stay on a tree that is about
    // to be deleted.
    root_env_.reset();
    kvlog::New();  // away from the temp tree
  }
  // The right side has no leading slash: joining an absolute path would discard the temporary
  // directory.
  fs::path LogPath() const { return tmp_.path() / "opt/vantrel/logs/kavroctl.log"; }

  TempDir tmp_;
  // Optional so that SetUp can start the override and TearDown can end it at a chosen point, ahead
  // of the fixture's own destruction.
  std::optional<ScopedEnv> root_env_;
};

TEST_F(KvlogPackage, NewAndFreeTouchNothing) {
  EXPECT_EQ(kvlog::LogFilePath(), LogPath().string());
  kvlog::Free();
  EXPECT_TRUE(ListDir(tmp_.path()).empty());
}

TEST_F(KvlogPackage, FileInfofWritesOneLineNamedWithThePid) {
  testing::internal::CaptureStderr();
  kvlog::FileInfof("{}", "kavroctl list pd --verbosity");
  kvlog::Free();
  // The capture began before the entry and ends after Free, so neither may print anything.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string text = ReadAll(LogPath());
  const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] kavroctl\[)" +
                        std::to_string(getpid()) + R"(\] kavroctl list pd --verbosity
)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(KvlogPackage, LevelSwitchesAndLoggerTargets) {
  testing::internal::CaptureStderr();
  kvlog::Console().debug("hidden console");
  kvlog::File().debug("hidden file");
  kvlog::SetConsoleLevel(kvlog::Level::kDebug);
  kvlog::SetFileLevel(kvlog::Level::kDebug);
  kvlog::Console().debug("shown console");
  kvlog::File().debug("shown file");
  // The console now drops warnings while the file still takes debug, so the combined logger's
  // entry must be missing from stderr and present in the file: each target applies its own
  // threshold.
  kvlog::SetConsoleLevel(kvlog::Level::kError);
  kvlog::Combo().warn("combo");
  std::string err = testing::internal::GetCapturedStderr();
  // The colour codes are expected even though captured stderr is not a terminal.
  EXPECT_EQ(err, "\33[35m[DEBUG]\33[0m shown console\n");

  std::string text = ReadAll(LogPath());
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
  EXPECT_EQ(text.find("console"), std::string::npos) << text;
  EXPECT_NE(text.find("] [DEBUG] kavroctl[" + std::to_string(getpid()) + "] shown file\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] [WARN] kavroctl[" + std::to_string(getpid()) + "] combo\n"),
            std::string::npos)
      << text;
}

TEST_F(KvlogPackage, UnwritableHostTreeReportsOnceAndGoesOn) {
  // A regular file named opt blocks the directories above the log, so opening it fails with "not a
  // directory".
  std::ofstream(tmp_.path() / "opt") << "not a directory";
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(kvlog::FileInfof("{}", "kavroctl list pd"));
  std::string err = testing::internal::GetCapturedStderr();
  // One newline means one report, and the call must return normally so that a command can go on
  // without its log.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(" write error: open " + LogPath().string() + ": not a directory\n"),
            std::string::npos)
      << err;
}

}  // namespace
