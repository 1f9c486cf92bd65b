/*
 * Tests loading, saving, deleting from and locking the MD configuration, all below a temporary
 * directory that stands in for the host's root. The fixture points KAVRO_HOST_ROOT at that
 * directory, tree_ places files there, and the tests compare returned errors and the bytes left on
 * disk. SampleConfig supplies groups, drives and unknown fields, so that lost or altered entries
 * show. An Error converts to true when something failed, so ASSERT_FALSE around a call means
 * success. Code 5 stands for a DG that is not found, code 9 for a lock or load failure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "../fixtures/lock_holder.h"
#include "../fixtures/md/md_fixture.h"
#include "host/file_lock.h"
#include "mdutil/mdutil.h"

namespace mdutil {
namespace {

// Makes writes past size bytes fail with EFBIG instead of killing the
// process; size 0 lifts the limit again (death tests report through a file).
void LimitFileSize(rlim_t size) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  // The current limits are read first because the hard limit has to be passed back unchanged.
  getrlimit(RLIMIT_FSIZE, &limit);
  // Lowering just the soft limit keeps the step reversible: a process may raise it again up to the
  // hard limit, but needs privileges to raise the hard limit itself.
  limit.rlim_cur = size == 0 ? limit.rlim_max : size;
  setrlimit(RLIMIT_FSIZE, &limit);
}

using namespace std::chrono_literals;
using mdfixture::HostTree;

// Gives each test a fresh, empty host tree and the full paths of the two files that the error
// messages name.
class MDConfigTest : public testing::Test {
 protected:
  MDConfigTest() : env_("KAVRO_HOST_ROOT", dir_.Path()), tree_(dir_.Path()) {}

  std::string ConfPath() const { return tree_.Path("/etc/kavro/kavro_md.conf"); }
  std::string LockPath() const { return tree_.Path("/var/lock/kavro_md.lock"); }

  // The order of these members matters: env_ and tree_ are built from the path of dir_, so dir_
  // must come first, and it is destroyed last.
  mdfixture::TempDir dir_;
  mdfixture::ScopedEnv env_;
  HostTree tree_;
};

// Puts a field number that the schema does not know into the message, as parsing data from a newer
// schema would. Reflection makes it work for the configuration and for its entries alike.
void AddUnknownVarint(google::protobuf::Message* m, int field, uint64_t value) {
  m->GetReflection()->MutableUnknownFields(m)->AddVarint(field, value);
}

// Most values derive from the ID, so a mix-up of two entries shows: PD 32 gets model M32, slot32
// and capacity 32000.
kvapi::MDPhysicalDrive PD(int32_t id, int32_t dg_id) {
  kvapi::MDPhysicalDrive pd;
  pd.set_id(id);
  pd.set_guid("nqn.2014-08.org.example:pd" + std::to_string(id));
  pd.set_dg_id(dg_id);
  pd.set_model("M" + std::to_string(id));
  pd.set_slot_id("slot" + std::to_string(id));
  pd.set_capacity(1000u * static_cast<uint64_t>(id));
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  pd.set_part_table(std::string("\x00\x01pt", 4));
  (*pd.mutable_md_part_map())["p1"] = 7;
  return pd;
}

// DG 4 (PDs 32, 33), DG 5 (PD 40), PD 34 naming DG 4 without being one of its
// members, PD 41 without a DG; unknown fields at the top and in entries.
kvapi::MDConfig SampleConfig() {
  kvapi::MDConfig cfg;
  auto& pds = *cfg.mutable_pd_map();
  pds[32] = PD(32, 4);
  pds[33] = PD(33, 4);
  pds[34] = PD(34, 4);
  pds[40] = PD(40, 5);
  pds[41] = PD(41, 0);
  // PD 41 and DG 5 both outlive the deletion of DG 4, so their unknown fields must still be there
  // afterwards.
  AddUnknownVarint(&pds[41], 100, 12345);
  auto& dgs = *cfg.mutable_dg_map();
  for (int id : {4, 5}) {
    auto& dg = dgs[id];
    dg.set_id(id);
    dg.set_mode("RAID1");
    dg.set_capacity(1u << 30);
    auto& vd = (*dg.mutable_vds())[0];
    vd.set_id(0);
    vd.set_dg_id(id);
    vd.set_md_uuid("uuid-" + std::to_string(id));
    vd.set_capacity(1u << 29);
  }
  (*dgs[4].mutable_pds())[32] = "nqn.2014-08.org.example:pd32";
  (*dgs[4].mutable_pds())[33] = "nqn.2014-08.org.example:pd33";
  (*dgs[5].mutable_pds())[40] = "nqn.2014-08.org.example:pd40";
  AddUnknownVarint(&dgs[5], 101, 9);
  AddUnknownVarint(&cfg, 15, 1);
  return cfg;
}

// A missing file counts as an empty configuration, not as an error, and loading does not create
// it.
TEST_F(MDConfigTest, LoadMissingFileIsEmpty) {
  auto cfg = LoadMDConfig();
  ASSERT_TRUE(cfg.Ok()) << cfg.Err().Message();
  EXPECT_EQ(cfg->pd_map_size(), 0);
  EXPECT_EQ(cfg->dg_map_size(), 0);
  EXPECT_FALSE(std::filesystem::exists(ConfPath()));
}

// Bytes that do not parse give an error without a status code; DeleteDG reports the same kind of
// failure with code 9.
TEST_F(MDConfigTest, LoadErrors) {
  tree_.WriteFile("/etc/kavro/kavro_md.conf", "\x12\xff\xff");
  auto bad = LoadMDConfig();
  ASSERT_FALSE(bad.Ok());
  EXPECT_FALSE(bad.Err().HasCode());
  EXPECT_EQ(bad.Err().Message(), "decode " + ConfPath() + ": not a valid MD configuration");

  // The file must go first, since a directory is now to take its name.
  tree_.Remove("/etc/kavro/kavro_md.conf");
  std::filesystem::create_directories(ConfPath());
  auto dir = LoadMDConfig();
  ASSERT_FALSE(dir.Ok());
  EXPECT_EQ(dir.Err().Message(), "read " + ConfPath() + ": is a directory");
}

// The fixture has no /etc/kavro yet, so saving has to create it. Protobuf maps have no fixed order
// of their own, so the byte comparison holds only while the saved file and Encode order the
// entries alike.
TEST_F(MDConfigTest, SaveCreatesDirectoryAndRoundTripsUnknownFields) {
  const kvapi::MDConfig cfg = SampleConfig();
  ASSERT_FALSE(SaveMDConfig(cfg));
  EXPECT_EQ(tree_.ReadMDConfigBytes(), HostTree::Encode(cfg));
  auto loaded = LoadMDConfig();
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  EXPECT_EQ(HostTree::Encode(*loaded), HostTree::Encode(cfg));
}

// An interrupted earlier write left its temporary files; the next save (under
// the MD lock) removes them, and nothing else in the directory.
TEST_F(MDConfigTest, SaveRemovesTemporariesOfAnInterruptedWrite) {
  const std::string dir = std::filesystem::path(ConfPath()).parent_path();
  // A temporary is named after its target with a leading dot, then ".tmp-" and six characters. The
  // name ending in "short" has five there and therefore survives.
  tree_.WriteFile("/etc/kavro/.kavro_md.conf.tmp-a1B2c3", "torn");
  tree_.WriteFile("/etc/kavro/.kavro_md.conf.tmp-zzzzzz", "");
  tree_.WriteFile("/etc/kavro/.kavro_md.conf.tmp-short", "kept: not a temporary name");
  tree_.WriteFile("/etc/kavro/.other.conf.tmp-a1B2c3", "kept: another file's");
  ASSERT_FALSE(SaveMDConfig(SampleConfig()));
  // A set, because directory entries come in no particular order.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"kavro_md.conf", ".kavro_md.conf.tmp-short",
                                          ".other.conf.tmp-a1B2c3"}));
}

// Membership comes from the group's own list of PDs, not from the dg_id of a drive. PD 34 names DG
// 4 but is not in its list, so it stays: five PDs minus 32 and 33 leave three.
TEST_F(MDConfigTest, DeleteDGRemovesTheGroupAndItsMembersOnly) {
  const kvapi::MDConfig before = SampleConfig();
  tree_.WriteMDConfig(before);
  ASSERT_FALSE(DeleteDG(4));

  kvapi::MDConfig want = before;
  want.mutable_dg_map()->erase(4);
  want.mutable_pd_map()->erase(32);
  want.mutable_pd_map()->erase(33);
  auto after = LoadMDConfig();
  ASSERT_TRUE(after.Ok()) << after.Err().Message();
  EXPECT_EQ(after->dg_map_size(), 1);
  EXPECT_EQ(after->pd_map_size(), 3);
  // Every remaining entry, unknown fields included, is as it was.
  EXPECT_EQ(HostTree::Encode(*after), HostTree::Encode(want));
  // The unknown field at the top level, which belongs to no entry, is counted by itself.
  EXPECT_EQ(after->GetReflection()->GetUnknownFields(*after).field_count(), 1);
}

// A failed deletion must leave the disk as it was: an existing file keeps its exact bytes, and a
// missing one is not created.
TEST_F(MDConfigTest, DeleteDGErrors) {
  const struct {
    const char* label;
    std::optional<std::string> file;  // nothing: no configuration file
    uint32_t dg_id;
    uint32_t code;
    std::string message;
  } cases[] = {
      {"no file", std::nullopt, 4, 5, "DG4 not found"},
      {"unknown DG", HostTree::Encode(SampleConfig()), 6, 5, "DG6 not found"},
      {"PD ID is not a DG ID", HostTree::Encode(SampleConfig()), 32, 5, "DG32 not found"},
      {"undecodable", std::string("\x0a\x05\x08", 3), 4, 9, "Failed to load MD config"},
  };
  for (const auto& c : cases) {
    // Removing the whole directory keeps the file of one case from reaching the next.
    tree_.Remove("/etc/kavro");
    if (c.file) tree_.WriteFile("/etc/kavro/kavro_md.conf", *c.file);
    base::Error err = DeleteDG(c.dg_id, 1s);
    ASSERT_TRUE(err) << c.label;
    EXPECT_EQ(err.Code(), c.code) << c.label;
    EXPECT_EQ(err.Message(), c.message) << c.label;
    if (c.file) {
      EXPECT_EQ(tree_.ReadMDConfigBytes(), *c.file) << c.label;
    } else {
      EXPECT_FALSE(std::filesystem::exists(ConfPath())) << c.label;
    }
  }
}

// A save that fails half-way reports the write error without a status code
// and leaves the previous configuration whole.
TEST_F(MDConfigTest, DeleteDGSaveFailureKeepsFile) {
  const std::string old_bytes = HostTree::Encode(SampleConfig());
  tree_.WriteFile("/etc/kavro/kavro_md.conf", old_bytes);
  // The statement runs in a child process, so neither the size limit nor the exit touches the test
  // run. Eight bytes are too few for the sample, so the write fails. The limit is lifted before
  // the report is printed, or that output could fail as well. The child exits with 0 only if
  // DeleteDG returned an error; Code() reads 2 here although no code was set.
  EXPECT_EXIT(
      {
        LimitFileSize(8);
        base::Error err = DeleteDG(4, 1s);
        LimitFileSize(0);
        std::cerr << "code=" << err.Code() << " has_code=" << err.HasCode() << " " << err.Message();
        std::exit(err ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "code=2 has_code=0 write .*/etc/kavro/kavro_md.conf: file too large");
  EXPECT_EQ(tree_.ReadMDConfigBytes(), old_bytes);
  // One entry is left, the configuration itself, so the failed write has cleaned up its temporary
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree_.Path("/etc/kavro")),
                          std::filesystem::directory_iterator()),
            1);
}

using testfixture::LockHolder;

// DeleteDG passes the lock error on unchanged, so both calls must give the same code and text.
TEST_F(MDConfigTest, LockHeldElsewhereTimesOutWithCode9) {
  std::filesystem::create_directories(tree_.Path("/var/lock"));
  tree_.WriteMDConfig(SampleConfig());
  const std::string want =
      "Failed to lock MD config: " + LockPath() + " is locked by another process (waited 200ms)";
  {
    // The holder lives until the end of this block; the last Acquire succeeds because the lock is
    // free again by then.
    LockHolder other(LockPath());
    auto lock = MDLock::Acquire(200ms);
    ASSERT_FALSE(lock.Ok());
    EXPECT_EQ(lock.Err().Code(), 9u);
    EXPECT_EQ(lock.Err().Message(), want);

    base::Error err = DeleteDG(4, 200ms);
    EXPECT_EQ(err.Code(), 9u);
    EXPECT_EQ(err.Message(), want);
    EXPECT_EQ(tree_.ReadMDConfigBytes(), HostTree::Encode(SampleConfig()));
  }
  EXPECT_TRUE(MDLock::Acquire(200ms).Ok());
}

// The configuration is written first because without one Acquire would take no lock and create
// nothing. A wait of 0ms still tries once, which is enough when the lock is free.
TEST_F(MDConfigTest, LockCreatesItsDirectoryUnderAHostRoot) {
  tree_.WriteMDConfig(SampleConfig());
  {
    auto lock = MDLock::Acquire(0ms);
    ASSERT_TRUE(lock.Ok()) << lock.Err().Message();
    EXPECT_TRUE(std::filesystem::exists(LockPath()));
    // Held: a second taker waits like another process would.
    EXPECT_EQ(MDLock::Acquire(0ms).Err().Code(), 9u);
  }
  EXPECT_TRUE(MDLock::Acquire(0ms).Ok());
}

// No MD configuration, nothing to serialise: the lock file is not looked at,
// so whatever occupies its name (here another holder, or a file where its
// directory should be) changes nothing, and deleting finds no DG.
TEST_F(MDConfigTest, NoConfigurationTakesNoLock) {
  std::filesystem::create_directories(tree_.Path("/var/lock"));
  {
    LockHolder other(LockPath());
    auto lock = MDLock::Acquire(0ms);
    ASSERT_TRUE(lock.Ok()) << lock.Err().Message();
    // Success does not imply a held lock: with nothing to protect, Acquire returns an Ok result
    // whose Held() is false.
    EXPECT_FALSE(lock->Held());
    base::Error err = DeleteDG(4, 0ms);
    EXPECT_EQ(err.Code(), 5u);
    EXPECT_EQ(err.Message(), "DG4 not found");
  }
  tree_.Remove("/var/lock");
  tree_.WriteFile("/var/lock", "not a directory");
  EXPECT_TRUE(MDLock::Acquire(0ms).Ok());
  // Neither locking nor the failed deletion may create the configuration directory.
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("/etc/kavro")));
  // An unreadable configuration is still one: its readers hold the lock.
  tree_.Remove("/var/lock");
  tree_.WriteFile("/etc/kavro/kavro_md.conf", "\xff");
  auto lock = MDLock::Acquire(0ms);
  ASSERT_TRUE(lock.Ok()) << lock.Err().Message();
  // The presence of the file decides, not whether it can be decoded.
  EXPECT_TRUE(lock->Held());
}

// Two obstacles on the lock path, first a file in place of its directory, then a directory in
// place of the lock file. The configuration has to exist, or Acquire would not look at the path at
// all.
TEST_F(MDConfigTest, LockFileThatCannotBeCreated) {
  tree_.WriteMDConfig(SampleConfig());
  tree_.WriteFile("/var/lock", "not a directory");
  auto lock = MDLock::Acquire(1s);
  ASSERT_FALSE(lock.Ok());
  EXPECT_EQ(lock.Err().Code(), 9u);
  EXPECT_EQ(lock.Err().Message(), "Failed to lock MD config: cannot create the directory of " +
                                      LockPath() + ": mkdir " + tree_.Path("/var/lock") +
                                      ": not a directory");

  tree_.Remove("/var/lock");
  std::filesystem::create_directories(LockPath());  // the lock path is a directory
  auto dir = MDLock::Acquire(1s);
  ASSERT_FALSE(dir.Ok());
  EXPECT_EQ(dir.Err().Code(), 9u);
  EXPECT_EQ(dir.Err().Message(),
            "Failed to lock MD config: " + LockPath() + " is a directory, not a regular file");
}

}  // namespace
}  // namespace mdutil
