// The model over a state directory: the state survives a restart (unknown
// fields included), metadata copies land on every PD's image, SED keys are
// never stored in the clear, the catalogue is installed.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/config/sed_hash.h"
#include "sim/store/persist.h"
#include "sim_model_testing.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Every test works in its own directory under the system's temporary one. Constructing a second
// TestModel with the same Options() over that directory is how the tests play a restart.
class SimPersistModel : public ::testing::Test {
 protected:
  // The process ID and the test's name both go into the path, so tests of this fixture that run at
  // the same time in separate processes do not share a directory.
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("sim_persist_model_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    // Clears what an earlier run may have left under the same name, and leaves the directory
    // absent: the owner-only checks need the model's start to be what creates it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Setting state_dir is what puts the in-memory options on disk. Two calls in one test give the
  // same four drives and the same directory, so a second model finds the images of the first.
  ModelOptions Options() {
    ModelOptions o = testing::MemoryOptions(4);
    for (Drive& d : o.inventory.drives) d.capacity = 1ULL << 30;  // small sparse images
    o.state_dir = dir_;
    return o;
  }

  // A file that cannot be opened reads as an empty string, so a check for non-empty content also
  // shows that the file exists.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
};

TEST_F(SimPersistModel, HostTreeAndCatalogue) {
  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error) << t.start_error.Message();
  EXPECT_EQ(fs::file_size(dir_ + "/dev/nvme0n1"), 1ULL << 30);
  // The size is in units of 512 bytes, whatever the logical block size: 1 GiB / 512 = 2097152,
  // followed by a newline.
  EXPECT_EQ(ReadFile(dir_ + "/sys/block/nvme3n1/size"), std::to_string((1ULL << 30) / 512) + "\n");
  EXPECT_TRUE(fs::exists(dir_ + "/sys/block/nvme3n1/queue/logical_block_size"));
  EXPECT_FALSE(ReadFile(dir_ + "/opt/vantrel/l10n/en-us.json").empty());
  EXPECT_TRUE(fs::exists(dir_ + "/etc/kavro/kavro.conf"));
  // kavro_state.bin is the old place of the state; a start may read it but must not create it.
  EXPECT_FALSE(fs::exists(dir_ + "/kavro_state.bin"));
  // Owner only: the configuration and the drive images hold SED key hashes.
  EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ + "/dev/nvme0n1").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A state directory that already exists may be shared (a 1777 /tmp-like
// directory): the start keeps its mode and every file that is not its own,
// and removes only the temporary files of its own writes, where it writes.
TEST_F(SimPersistModel, AnExistingStateDirKeepsItsModeAndForeignFiles) {
  // Making the tree before the start is what makes the directory a foreign one; it also gives the
  // half-written files below a place to be.
  fs::create_directories(dir_ + "/etc/kavro");
  fs::create_directories(dir_ + "/other");
  // An explicit chmod, because the mode given at creation would be narrowed by the umask.
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  // Each name is a near miss: not a file of the model (.x, .notes), the right name in the wrong
  // directory (other/, etc/), a suffix of eight characters instead of six, or neither leading dot
  // nor suffix.
  const std::vector<std::string> foreign = {".x.tmp-1",
                                            ".notes.tmp-abcdef",
                                            "other/.events.jsonl.tmp-AbC123",
                                            "etc/kavro/.kavro.conf.tmp-toolong1",
                                            "etc/.kavro.conf.tmp-AbC123",
                                            "etc/kavro/kavro.conf.tmp"};
  // The full pattern: a dot, the name of a file the model writes, ".tmp-" and six characters, in
  // the very directory where that file belongs.
  const std::vector<std::string> stale = {".events.jsonl.tmp-x1y2z3",
                                          "etc/kavro/.kavro.conf.tmp-AbC123",
                                          "etc/kavro/.kavro.conf.sum.tmp-Q9w8E7"};
  for (const auto& names : {foreign, stale}) {
    // The temporary stream closes at the end of the statement, so the content is on file before
    // the model starts.
    for (const std::string& name : names) std::ofstream(dir_ + "/" + name) << "half";
  }
  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error) << t.start_error.Message();
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // The mask 07777 keeps the sticky bit in the comparison; fs::perms::all covers only 0777 and
  // would miss its loss.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  for (const std::string& name : foreign) EXPECT_TRUE(fs::exists(dir_ + "/" + name)) << name;
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir_ + "/" + name)) << name;
}

// A state directory the simulator creates is its own: owner only.
TEST_F(SimPersistModel, ANewStateDirIsOwnerOnly) {
  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error) << t.start_error.Message();
  EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The inner scope destroys the first model before the second starts, so the two are not open on
// the directory together and all that passes between them goes through the files.
TEST_F(SimPersistModel, RoundTripThroughARestart) {
  kvapi::KavroConfig before;
  {
    testing::TestModel t(Options());
    ASSERT_FALSE(t.start_error) << t.start_error.Message();
    std::vector<int> pds = testing::CreatePds(*t.model, 0, 4);
    int dg = -1, vd = -1;
    // A background initialisation leaves the group in DGS_INIT, a state in progress that the
    // restart has to bring back.
    ASSERT_TRUE(testing::CreateDg(*t.model, kvapi::DGM_RAID5, {pds[0], pds[1], pds[2]},
                                  kvapi::DGIT_BACKGROUND, &dg)
                    .ok());
    ASSERT_TRUE(testing::CreateVd(*t.model, dg, 100 << 20, &vd).ok());
    ASSERT_TRUE(testing::EditPd(*t.model, pds[3], "hotspare", "global").ok());
    before = t.model->Snapshot();
  }
  // Taken after the first model is gone, so that anything written on its way out counts as the
  // starting point.
  const std::string conf = ReadFile(ConfigPath(dir_));
  const auto written = fs::last_write_time(ConfigPath(dir_));
  const auto catalogue_written = fs::last_write_time(dir_ + "/opt/vantrel/l10n/en-us.json");
  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error) << t.start_error.Message();
  // A restart alone writes nothing.
  EXPECT_EQ(ReadFile(ConfigPath(dir_)), conf);
  // The times catch a rewrite with identical bytes, which comparing the content would not show.
  EXPECT_EQ(fs::last_write_time(ConfigPath(dir_)), written);
  EXPECT_EQ(fs::last_write_time(dir_ + "/opt/vantrel/l10n/en-us.json"), catalogue_written);
  kvapi::KavroConfig after = t.model->Snapshot();
  EXPECT_EQ(after.config_epoch(), before.config_epoch());
  // Compares every field, the unknown ones included; the epoch is compared on its own first
  // because a difference there is the plainest sign of an extra change.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(before, after));
  // The variable dg ended with the first scope; the test counts on the first group having ID 0.
  EXPECT_EQ(testing::DescribeDg(*t.model, 0).state(), kvapi::DGS_INIT);
  // Events survive too.
  bool found = false;
  for (const Event& e : t.model->AllEvents()) found |= e.type == 2001;
  EXPECT_TRUE(found);
}

// Three steps: a first run leaves a saved state, the test adds a foreign field to it, and a second
// run has to carry that field through a change of its own.
TEST_F(SimPersistModel, UnknownFieldsSurviveChanges) {
  {
    testing::TestModel t(Options());
    ASSERT_FALSE(t.start_error);
  }
  // Add a field this schema does not know (number 900) to the saved state.
  auto loaded = LoadState(dir_);
  ASSERT_TRUE(loaded.Ok());
  ASSERT_TRUE(loaded->has_value());
  kvapi::KavroConfig config = (*loaded)->config;
  config.GetReflection()->MutableUnknownFields(&config)->AddVarint(900, 4242);
  // Saving through SaveState, not by writing the file directly, keeps the checksum in step with
  // the edited bytes, so the next start accepts them.
  ASSERT_FALSE(SaveState(dir_, config));

  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error);
  // A change is needed to make the model save: a restart alone writes nothing, and the file would
  // still be the one the test wrote.
  testing::CreatePds(*t.model, 0, 2);
  // Read while the model is still running, so the change must be on disk by the time Create
  // returns.
  auto again = LoadState(dir_);
  ASSERT_TRUE(again.Ok());
  const kvapi::KavroConfig& saved = (*again)->config;
  const auto& unknown = saved.GetReflection()->GetUnknownFields(saved);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 900);
  EXPECT_EQ(unknown.field(0).varint(), 4242u);
  // The two new PDs prove that this file is the model's own save.
  EXPECT_EQ(saved.pd_map_v3_size(), 2);
}

TEST_F(SimPersistModel, MetadataCopyOnEveryPd) {
  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error);
  std::vector<int> pds = testing::CreatePds(*t.model, 0, 3);
  ASSERT_TRUE(testing::CreateDg(*t.model, kvapi::DGM_RAID1, {pds[0], pds[1]},
                                kvapi::DGIT_FORCE_CLEAN, nullptr)
                  .ok());
  kvapi::KavroConfig now = t.model->Snapshot();
  // nvme2n1 is a PD outside the group, yet it has to carry the whole configuration with the group
  // in it, at the latest epoch.
  for (const char* name : {"nvme0n1", "nvme1n1", "nvme2n1"}) {
    auto copy = ReadMetadataCopy(DriveImagePath(dir_, name));
    ASSERT_TRUE(copy.Ok()) << name << ": " << copy.Err().Message();
    EXPECT_EQ(copy->config.config_epoch(), now.config_epoch()) << name;
    EXPECT_EQ(copy->header.uuid_low, now.uuid_low());
    EXPECT_EQ(copy->header.uuid_high, now.uuid_high());
    EXPECT_EQ(copy->config.dg_map_size(), 1);
  }
  // A drive that is no PD carries no copy.
  EXPECT_FALSE(ReadMetadataCopy(DriveImagePath(dir_, "nvme3n1")).Ok());
}

TEST_F(SimPersistModel, SedKeysAreNeverStoredInTheClear) {
  const std::string secret = "Sup3rSecretKeyText";
  testing::TestModel t(Options());
  ASSERT_FALSE(t.start_error);
  testing::CreatePds(*t.model, 0, 1);
  kvapi::ConfigEditRequest edit;
  edit.set_type(kvapi::CT_SED);
  const std::string guid = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM000000";
  (*(*edit.mutable_sed_conf()->mutable_key_map())[guid].mutable_range_key())[0] = secret;
  ASSERT_TRUE(t.model->config_store().Edit(edit, testing::Discard()).ok());

  kvapi::ConfigDescribeRequest dreq;
  dreq.set_type(kvapi::CT_SED);
  kvapi::ConfigDescribeReply dreply;
  ASSERT_TRUE(t.model->config_store().Describe(dreq, &dreply).ok());
  ASSERT_EQ(dreply.sed_reply().guids_size(), 1);
  EXPECT_EQ(dreply.sed_reply().guids(0), guid);
  // Searches the whole encoded reply, so the key is found in whichever field it might appear.
  EXPECT_EQ(dreply.SerializeAsString().find(secret), std::string::npos);

  EXPECT_EQ(ReadFile(ConfigPath(dir_)).find(secret), std::string::npos);
  auto copy = ReadMetadataCopy(DriveImagePath(dir_, "nvme0n1"));
  ASSERT_TRUE(copy.Ok());
  const std::string& stored = copy->config.sed_conf().key_map().at(guid).range_key().at(0);
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_TRUE(SedKeyMatches(stored, secret));
  // The wrong key shows that the match above is not simply true for any input.
  EXPECT_FALSE(SedKeyMatches(stored, "wrong"));

  // Without the clear, the entry accepted earlier would be sent along, and the refusal could not
  // be pinned on "eui.0011".
  edit.mutable_sed_conf()->mutable_key_map()->clear();
  (*(*edit.mutable_sed_conf()->mutable_key_map())["eui.0011"].mutable_range_key())[0] = "k";
  EXPECT_EQ(t.model->config_store().Edit(edit, testing::Discard()).error_code(),
            grpc::StatusCode::INVALID_ARGUMENT);

  kvapi::ConfigDeleteRequest del;
  del.set_type(kvapi::CT_SED);
  del.mutable_sed_req()->set_guid("nqn.unknown");
  EXPECT_EQ(t.model->config_store().Delete(del, testing::Discard()).error_code(),
            grpc::StatusCode::NOT_FOUND);
  // Flags 1 with no GUID deletes all keys: the list goes from one GUID to none.
  del.mutable_sed_req()->set_flags(1);
  del.mutable_sed_req()->clear_guid();
  ASSERT_TRUE(t.model->config_store().Delete(del, testing::Discard()).ok());
  dreply.Clear();
  t.model->config_store().Describe(dreq, &dreply);
  EXPECT_EQ(dreply.sed_reply().guids_size(), 0);
}

// A configuration cut short refuses the start and is left as it is; the copy
// `restore config` writes back, or an older simulator's state file, start.
TEST_F(SimPersistModel, StartChecksTheConfiguration) {
  // The steps build on each other: each leaves the directory in the state that the next one starts
  // from.
  kvapi::KavroConfig before;
  {
    testing::TestModel t(Options());
    ASSERT_FALSE(t.start_error);
    std::vector<int> pds = testing::CreatePds(*t.model, 0, 3);
    ASSERT_TRUE(
        testing::CreateDg(*t.model, kvapi::DGM_RAID5, pds, kvapi::DGIT_FORCE_CLEAN, nullptr).ok());
    before = t.model->Snapshot();
  }
  const std::string path = ConfigPath(dir_);
  const std::string good = ReadFile(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);
  {
    testing::TestModel t(Options());
    ASSERT_TRUE(t.start_error);
    EXPECT_NE(t.start_error.Message().find("kavroctl restore config"), std::string::npos)
        << t.start_error.Message();
    // The refused start must not repair or overwrite the file, which may be all there is to
    // recover from.
    EXPECT_EQ(ReadFile(path), good.substr(0, good.size() / 2));
  }

  // What restore writes: the newest copy, encoded anew, without our checksums.
  auto copy = ReadMetadataCopy(DriveImagePath(dir_, "nvme0n1"));
  ASSERT_TRUE(copy.Ok()) << copy.Err().Message();
  // With the old checksums in place the new encoding could be taken for damage: protobuf does not
  // promise the same order of map entries each time.
  fs::remove(ConfigSumPath(dir_));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << copy->config.SerializeAsString();
  {
    testing::TestModel t(Options());
    ASSERT_FALSE(t.start_error) << t.start_error.Message();
    EXPECT_EQ(t.model->Snapshot().dg_map_size(), 1);
    EXPECT_EQ(t.model->Snapshot().pd_map_v3_size(), 3);
  }

  // An older simulator's file is read once and moves to the new place.
  fs::rename(path, dir_ + "/kavro_state.bin");
  // Leaves kavro_state.bin as the only configuration file, so the three PDs below can come from no
  // other one.
  fs::remove(PrevConfigPath(dir_));
  {
    testing::TestModel t(Options());
    ASSERT_FALSE(t.start_error) << t.start_error.Message();
    EXPECT_EQ(t.model->Snapshot().pd_map_v3_size(), 3);
  }
  EXPECT_FALSE(fs::exists(dir_ + "/kavro_state.bin"));
  ASSERT_TRUE(fs::exists(path));
  kvapi::KavroConfig moved;
  // Parsing the bytes directly, without LoadState, shows that the start itself wrote the state to
  // the new path.
  ASSERT_TRUE(moved.ParseFromString(ReadFile(path)));
  EXPECT_EQ(moved.dg_map_size(), 1);
}

// Fixed digests tie the function to standard SHA-256 in lower-case hex; hashing and matching with
// the same wrong function would agree with itself.
TEST(SimSedHash, Sha256KnownAnswer) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Runs without a state directory. Deleting the LED configuration leaves the section present but
// with no field set, which is what the encoded size of 0 checks.
TEST(SimLedConfig, DescribeAndDelete) {
  testing::TestModel t;
  kvapi::ConfigDescribeRequest req;
  req.set_type(kvapi::CT_LED);
  kvapi::ConfigDescribeReply reply;
  ASSERT_TRUE(t.model->config_store().Describe(req, &reply).ok());
  ASSERT_TRUE(reply.has_led_conf());
  EXPECT_TRUE(reply.led_conf().use_conf_addr());
  // The two lists belong together entry by entry, so they must be equally long.
  EXPECT_EQ(reply.led_conf().led_bdf_size(), reply.led_conf().led_domain_size());
  EXPECT_EQ(reply.led_conf().pattern_size(), 4);
  EXPECT_TRUE(reply.led_conf().special_pattern().count(kvapi::LP_HOTSPARE));
  kvapi::ConfigDeleteRequest del;
  del.set_type(kvapi::CT_LED);
  ASSERT_TRUE(t.model->config_store().Delete(del, testing::Discard()).ok());
  // Cleared so that nothing of the first reply can pass for the answer after the delete.
  reply.Clear();
  ASSERT_TRUE(t.model->config_store().Describe(req, &reply).ok());
  EXPECT_TRUE(reply.has_led_conf());
  EXPECT_EQ(reply.led_conf().ByteSizeLong(), 0u);
}

}  // namespace
}  // namespace sim
