/*
 * Calls the store's functions directly, without a model, on a new temporary directory for each
 * test. SaveState and LoadState are checked for the round trip, the previous generation, the
 * checksum and the refusal of damaged files. Drive images come from EnsureDriveImage, which has to
 * run before WriteMetadataCopy, as that does not create an image; ReadMetadataCopy then finds the
 * copy from the image's size. The helpers of the fixture read and write raw bytes past the store,
 * both to check the layout on disk and to cause the damage that loading must notice.
 */
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shared/metadata_header.h"
#include "sim/store/persist.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;

// Being 64 bits wide, it keeps products such as 256 * kMiB from being computed as int.
constexpr uint64_t kMiB = 1 << 20;

// Owns one directory per test; the static helpers touch files without going through the store.
class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kavro_persist_XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so dir_ can be set only afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With the error code, a removal that fails does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A missing file reads as an empty string.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the content but not the checksum that SaveState keeps beside it, which is how the
  // tests make a file that the store did not write. The parent directory must exist.
  static void Write(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
  }
  // Lists direct entries only, without their paths.
  static std::set<std::string> Names(const fs::path& d) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    return names;
  }
  // The result has len bytes in any case: what lies past the end of the file stays zero.
  static std::string ReadAt(const fs::path& p, uint64_t off, size_t len) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(off));
    std::string s(len, '\0');
    in.read(s.data(), static_cast<std::streamsize>(len));
    return s;
  }
  // Opened for reading and writing so that the rest of the file is kept; an output stream alone
  // would truncate it. The file must exist.
  static void WriteAt(const fs::path& p, uint64_t off, const std::string& data) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(off));
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }

  // The two halves of the UUID differ, so a copy that swapped them would fail the comparisons.
  // Tests that need another generation change only the epoch, 42 here.
  static kvapi::KavroConfig SampleConfig() {
    kvapi::KavroConfig c;
    c.set_config_ver(3);
    c.set_config_epoch(42);
    c.set_uuid_low(0x1122334455667788ULL);
    c.set_uuid_high(0x99aabbccddeeff00ULL);
    c.set_kavro_ver(10203);
    (*c.mutable_pd_id_map())[0] = "nqn.2024-01.sim:drive0";
    (*c.mutable_pd_id_map())[1] = "nqn.2024-01.sim:drive1";
    return c;
  }

  fs::path dir_;
};

TEST_F(PersistTest, SaveCreatesDirAndRoundTrips) {
  // Neither level exists yet, so the save has to create the parents too.
  fs::path state = dir_ / "a" / "b";
  kvapi::KavroConfig c = SampleConfig();
  ASSERT_FALSE(SaveState(state.string(), c)) << SaveState(state.string(), c).Message();
  EXPECT_EQ(ConfigPath(state.string()), (state / "etc/kavro/kavro.conf").string());
  auto loaded = LoadState(state.string());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(MessageDifferencer::Equals((*loaded)->config, c));
  EXPECT_FALSE((*loaded)->migrated);
  // Owner-only: the configuration holds key hashes, also when the file was
  // looser before (as `restore config` leaves it).
  fs::permissions(ConfigPath(state.string()), fs::perms::all);
  // Saves over a file with mode 0777; the result must be 0600 again and not take over the mode of
  // the file it replaces.
  ASSERT_FALSE(SaveState(state.string(), c));
  EXPECT_EQ(fs::status(ConfigPath(state.string())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PersistTest, SavesKeepThePreviousGeneration) {
  kvapi::KavroConfig c = SampleConfig();
  // After the third round kavro.conf holds epoch 3 and kavro.conf.prev epoch 2; epoch 1 is gone,
  // as only one older generation is kept.
  for (uint64_t epoch = 1; epoch <= 3; ++epoch) {
    c.set_config_epoch(epoch);
    ASSERT_FALSE(SaveState(dir_.string(), c));
  }
  // Comparing the exact set also shows that no temporary file stays behind.
  EXPECT_EQ(Names(dir_ / "etc/kavro"),
            (std::set<std::string>{"kavro.conf", "kavro.conf.prev", "kavro.conf.sum"}));
  EXPECT_EQ((*LoadState(dir_.string()))->config.config_epoch(), 3u);
  kvapi::KavroConfig prev;
  ASSERT_TRUE(prev.ParseFromString(Read(PrevConfigPath(dir_.string()))));
  EXPECT_EQ(prev.config_epoch(), 2u);
  // Putting the previous generation back is a way to recover: it still checks.
  fs::copy_file(PrevConfigPath(dir_.string()), ConfigPath(dir_.string()),
                fs::copy_options::overwrite_existing);
  // Accepted with no metadata copy passed in, although this is not the generation saved last.
  auto loaded = LoadState(dir_.string());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  EXPECT_EQ((*loaded)->config.config_epoch(), 2u);
}

TEST_F(PersistTest, FailedSaveKeepsNoTemporaryFile) {
  // A directory where the file belongs makes the rename fail.
  fs::create_directories(ConfigPath(dir_.string()));
  // The replacement is written beside the target and then renamed over it, so the failure comes
  // when the temporary file already exists and has to be removed.
  base::Error e = SaveState(dir_.string(), SampleConfig());
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("kavro.conf"), std::string::npos) << e.Message();
  for (const auto& name : Names(dir_ / "etc/kavro"))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos);
}

// No state at all is a first start, not an error: the result is Ok and holds no value.
TEST_F(PersistTest, LoadWithoutStateIsNothing) {
  auto loaded = LoadState((dir_ / "never-created").string());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  EXPECT_FALSE(loaded->has_value());
}

// Empty, undecodable or cut-short files are refused with a way out, whether
// protobuf would decode them or not.
TEST_F(PersistTest, DamagedConfigurationIsRefused) {
  const std::string path = ConfigPath(dir_.string());
  kvapi::KavroConfig c = SampleConfig();
  (*c.mutable_sed_conf()->mutable_key_map())["nqn.a"].mutable_range_key()->insert({0, "hash"});
  ASSERT_FALSE(SaveState(dir_.string(), c));
  const std::string good = Read(path);
  // An empty message matches any error text, so those cases ask only for the refusal. For the
  // others the text must name the reason: in "length beyond the end", for example, 0x20 announces
  // 32 bytes and 3 follow.
  struct Case {
    std::string name, bytes, message;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"truncated varint", "\x50\xff", "does not decode"},
      {"length beyond the end", std::string("\x0a\x20", 2) + "abc", "does not decode"},
      {"group end without start", "\x0c", "does not decode"},
      {"a byte changed", good.substr(0, 5) + "\x7f" + good.substr(6), ""},
  };
  // The fixed cases move to a vector so that every proper prefix can join them.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Covers every cut from 1 byte to one short of the full size; length 0 is the first case above.
  // A cut between two fields still decodes, so only the checksum can tell it from a whole file.
  for (size_t n = 1; n < good.size(); ++n)
    all.push_back({"cut at " + std::to_string(n), good.substr(0, n), ""});
  for (const auto& tc : all) {
    // Only kavro.conf changes; the checksum of the good save stays and is what the bytes are held
    // against.
    Write(path, tc.bytes);
    auto loaded = LoadState(dir_.string());
    ASSERT_FALSE(loaded.Ok()) << tc.name;
    const std::string m = loaded.Err().Message();
    EXPECT_NE(m.find(path), std::string::npos) << m;
    EXPECT_NE(m.find(tc.message), std::string::npos) << tc.name << ": " << m;
    // The command in the message carries the state directory, so it can be run as printed.
    EXPECT_NE(m.find("KAVRO_HOST_ROOT=" + dir_.string() + " kavroctl restore config"),
              std::string::npos)
        << m;
    EXPECT_EQ(Read(path), tc.bytes) << "a refused file is left as it is";
  }
}

// What `restore config` writes back (a configuration equal to a metadata
// copy) is taken although this simulator did not write it.
TEST_F(PersistTest, ConfigurationEqualToAMetadataCopyIsTaken) {
  // This save, at epoch 42, leaves a checksum that the epoch 50 written below does not match.
  kvapi::KavroConfig old_conf = SampleConfig();
  ASSERT_FALSE(SaveState(dir_.string(), old_conf));
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme0n1", 128 * kMiB));
  const std::string image = DriveImagePath(dir_.string(), "nvme0n1");
  kvapi::KavroConfig newer = SampleConfig();
  newer.set_config_epoch(50);
  ASSERT_FALSE(WriteMetadataCopy(image, newer, 1700000000));
  // Written past SaveState, as a restore would do, so the checksum is not renewed.
  Write(ConfigPath(dir_.string()), newer.SerializeAsString());

  // The second path does not exist: a missing image is passed over and does not fail the load.
  auto loaded = LoadState(dir_.string(), {image, (dir_ / "dev/absent").string()});
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  EXPECT_EQ((*loaded)->config.config_epoch(), 50u);
  // Without the copy to vouch for it, it is not what was written last.
  EXPECT_FALSE(LoadState(dir_.string()).Ok());
}

TEST_F(PersistTest, OlderStateFileIsReadOnce) {
  const std::string legacy = (dir_ / "kavro_state.bin").string();
  // A plain file without a checksum beside it, in a directory where nothing has been saved yet.
  Write(legacy, SampleConfig().SerializeAsString());
  auto loaded = LoadState(dir_.string());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  // Tells the caller that the state came from the old place.
  EXPECT_TRUE((*loaded)->migrated);
  EXPECT_EQ((*loaded)->config.config_epoch(), 42u);

  // The older file is checked like the new one: empty, or cut short while a
  // drive holds a copy of the same configuration, is refused.
  Write(legacy, "");
  EXPECT_FALSE(LoadState(dir_.string()).Ok());
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme0n1", 128 * kMiB));
  const std::string image = DriveImagePath(dir_.string(), "nvme0n1");
  kvapi::KavroConfig c = SampleConfig();
  ASSERT_FALSE(WriteMetadataCopy(image, c, 1));
  // Cut at a field boundary, so that it still decodes.
  std::string bytes = c.SerializeAsString();
  // Starts one byte short and shrinks until the rest decodes, which is at a field boundary.
  // Testing n > 0 first ends the loop if no prefix decodes.
  size_t n = bytes.size() - 1;
  for (kvapi::KavroConfig probe; n > 0 && !probe.ParseFromString(bytes.substr(0, n));) --n;
  ASSERT_GT(n, 0u);
  Write(legacy, bytes.substr(0, n));
  // The damage can be noticed only through the image: the old file has no checksum, and the cut
  // bytes decode.
  auto cut = LoadState(dir_.string(), {image});
  ASSERT_FALSE(cut.Ok());
  EXPECT_NE(cut.Err().Message().find(legacy), std::string::npos) << cut.Err().Message();
}

TEST_F(PersistTest, UnknownFieldsSurviveLoadAndSave) {
  // Field 99 (varint 4242) and field 100 (bytes) at the top level, and field
  // 77 inside a drive-group entry's value: none is in the schema.
  const std::string top_unknown = std::string("\x98\x06\x92\x21", 4) + "\xa2\x06\x05hello";
  kvapi::KavroConfig c = SampleConfig();
  kvapi::DriveGroupConfig dg;
  // A new DriveGroupConfig encodes to nothing, so the value is just the 3 bytes of the unknown
  // field.
  std::string dg_bytes = dg.SerializeAsString() + std::string("\xe8\x04\x07", 3);  // 77: 7
  // dg_map entry: key 1 (field 1), value (field 2) holding the unknown field.
  std::string entry =
      std::string("\x08\x01\x12", 3) + static_cast<char>(dg_bytes.size()) + dg_bytes;
  // A single byte for the length works only below 128. Here the entry has 3 + 1 + 3 = 7 bytes, and
  // the whole field 9.
  std::string dg_map = std::string("\x1a", 1) + static_cast<char>(entry.size()) + entry;
  fs::create_directories(dir_ / "etc/kavro");
  // Encoded fields may simply be appended to an encoded message; the parser merges them. Nothing
  // has been saved here before, so there is no checksum for the handmade bytes to fail.
  Write(ConfigPath(dir_.string()), c.SerializeAsString() + dg_map + top_unknown);

  auto loaded = LoadState(dir_.string());
  ASSERT_TRUE(loaded.Ok()) << loaded.Err().Message();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->config.config_epoch(), 42u);
  ASSERT_EQ((*loaded)->config.dg_map().count(1), 1u);

  ASSERT_FALSE(SaveState(dir_.string(), (*loaded)->config));
  std::string saved = Read(ConfigPath(dir_.string()));
  // Unknown fields are written back as they were, in their order, so the two appear as one run of
  // bytes.
  EXPECT_NE(saved.find(top_unknown), std::string::npos);
  EXPECT_NE(saved.find(std::string("\xe8\x04\x07", 3)), std::string::npos);

  // And decoding what was saved still sees them as unknown, not lost.
  kvapi::KavroConfig again;
  ASSERT_TRUE(again.ParseFromString(saved));
  // Two at the top level, and below one inside the map value: nested messages must keep theirs as
  // well.
  EXPECT_EQ(again.GetReflection()->GetUnknownFields(again).field_count(), 2);
  const auto& v = again.dg_map().at(1);
  EXPECT_EQ(v.GetReflection()->GetUnknownFields(v).field_count(), 1);
}

TEST_F(PersistTest, DriveImageLayout) {
  // A multiple of 512 but not of 4096, so rounding to whole blocks would show: the size is 524289
  // sectors, not 524288.
  constexpr uint64_t kSize = 256 * kMiB + 512;
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme0n1", kSize));
  fs::path image = dir_ / "dev" / "nvme0n1";
  EXPECT_EQ(DriveImagePath(dir_.string(), "nvme0n1"), image.string());
  EXPECT_EQ(fs::file_size(image), kSize);
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. A fully allocated image would take 256 MiB; the limit of
  // 1 MiB leaves room for what the file system itself needs.
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, kMiB) << "image is not sparse";
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "images carry key hashes";
  EXPECT_EQ(Read(dir_ / "sys/block/nvme0n1/size"), std::to_string(kSize / 512) + "\n");
  EXPECT_EQ(Read(dir_ / "sys/block/nvme0n1/queue/logical_block_size"), "512\n");
}

TEST_F(PersistTest, DriveImageKeepsContentAndFollowsSize) {
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme1n1", 128 * kMiB));
  fs::path image = dir_ / "dev" / "nvme1n1";
  WriteAt(image, 4096, "data");
  // A second call with the same size, as at every restart, must keep the content.
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme1n1", 128 * kMiB));
  EXPECT_EQ(ReadAt(image, 4096, 4), "data");
  // With another size the image is cut to fit, and the size under sys follows: 96 MiB / 512 =
  // 196608.
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme1n1", 96 * kMiB));
  EXPECT_EQ(fs::file_size(image), 96 * kMiB);
  EXPECT_EQ(Read(dir_ / "sys/block/nvme1n1/size"), std::to_string(96 * kMiB / 512) + "\n");
}

TEST_F(PersistTest, DriveImageRefusals) {
  // A name has to be a single path component, because it is joined to the directory: ".." or "a/b"
  // would lead elsewhere.
  struct Case {
    std::string name;
    uint64_t size;
    std::string message;
  } cases[] = {
      {"", kMiB, "invalid drive name"},
      {"..", kMiB, "invalid drive name"},
      {"a/b", kMiB, "invalid drive name"},
      {"nvme2n1", kMiB + 100, "not a multiple of 512"},
  };
  for (const auto& c : cases) {
    base::Error e = EnsureDriveImage(dir_.string(), c.name, c.size);
    ASSERT_TRUE(e) << c.name;
    EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
  }
  // The size is refused before anything is created.
  EXPECT_FALSE(fs::exists(dir_ / "dev" / "nvme2n1"));
}

TEST_F(PersistTest, MetadataCopyPositionAndRoundTrip) {
  // The header lies 64 MiB below the capacity rounded down to 4096. With 3 extra sectors (1536
  // bytes) the rounding drops them and it stays at 64 MiB; with 8 (4096 bytes) it moves up by one
  // block.
  struct Case {
    uint64_t size, header_pos;
  } cases[] = {
      {128 * kMiB, 64 * kMiB},
      // Capacity not on a 4096-byte boundary: the header moves down with the boundary.
      {128 * kMiB + uint64_t{3} * 512, 64 * kMiB},
      {128 * kMiB + uint64_t{8} * 512, 64 * kMiB + 4096},
      // The smallest drive that holds a copy: the header at byte 0.
      {64 * kMiB, 0},
  };
  kvapi::KavroConfig c = SampleConfig();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.size);
    ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme3n1", tc.size));
    fs::path image = dir_ / "dev" / "nvme3n1";
    base::Error e = WriteMetadataCopy(image.string(), c, 1700000000);
    ASSERT_FALSE(e) << e.Message();
    // The copy is written within the image and must not make it longer.
    EXPECT_EQ(fs::file_size(image), tc.size);

    // The reader finds it from the size alone, where we expect it.
    auto block = ReadAt(image, tc.header_pos, 4096);
    shared::DecodedHeader d = shared::DecodeHeader(block);
    ASSERT_EQ(d.check, shared::HeaderCheck::kOk);
    EXPECT_EQ(d.header.timestamp, 1700000000);
    EXPECT_EQ(d.header.uuid_low, c.uuid_low());
    EXPECT_EQ(d.header.uuid_high, c.uuid_high());
    // The checks below need this to be shorter than 4096 bytes, as the padding is computed as 4096
    // minus its size.
    std::string conf = c.SerializeAsString();
    EXPECT_EQ(d.header.conf_size, conf.size());
    // The checksum and the size cover the configuration alone, without the padding.
    EXPECT_EQ(d.header.conf_crc, shared::Crc32(conf));
    EXPECT_EQ(ReadAt(image, tc.header_pos + 4096, conf.size()), conf);
    // Padding up to the 4096-byte block is zero.
    EXPECT_EQ(ReadAt(image, tc.header_pos + 4096 + conf.size(), 4096 - conf.size()),
              std::string(4096 - conf.size(), '\0'));

    auto copy = ReadMetadataCopy(image.string());
    ASSERT_TRUE(copy.Ok()) << copy.Err().Message();
    EXPECT_TRUE(MessageDifferencer::Equals(copy->config, c));
    EXPECT_EQ(copy->header.timestamp, 1700000000);
    // The first two cases expect the header at the same place, so a copy left over from the first
    // could pass for that of the second.
    fs::remove(image);
  }
}

TEST_F(PersistTest, MetadataCopyRefusals) {
  // One sector less than the 64 MiB that a copy needs.
  ASSERT_FALSE(EnsureDriveImage(dir_.string(), "small", 64 * kMiB - 512));
  base::Error e = WriteMetadataCopy((dir_ / "dev" / "small").string(), SampleConfig(), 1);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("too small"), std::string::npos) << e.Message();
  // The refused write must not grow the image to make room.
  EXPECT_EQ(fs::file_size(dir_ / "dev" / "small"), 64 * kMiB - 512);

  // A missing image is not created.
  e = WriteMetadataCopy((dir_ / "dev" / "missing").string(), SampleConfig(), 1);
  ASSERT_TRUE(e);
  EXPECT_FALSE(fs::exists(dir_ / "dev" / "missing"));
}

TEST_F(PersistTest, ReadMetadataCopyDetectsDamage) {
  constexpr uint64_t kPos = 64 * kMiB;  // on a 128 MiB image
  // Locates the first padding byte, right behind the configuration.
  const size_t conf_len = SampleConfig().SerializeAsString().size();
  // Each case damages one region of a good copy. The padding case has no message because the read
  // must succeed: no checksum covers those bytes.
  struct Case {
    std::string name;
    uint64_t offset;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"no header", kPos, std::string(16, '\0'), "no config found"},
      {"header byte", kPos + 40, "\xff", "header CRC mismatch ("},
      {"config byte", kPos + 4096 + 2, "\xff", "config CRC mismatch ("},
      {"padding byte", kPos + 4096 + conf_len, "\xff", ""},
  };
  for (const auto& c : cases) {
    fs::path image = dir_ / "dev" / "nvme4n1";
    ASSERT_FALSE(EnsureDriveImage(dir_.string(), "nvme4n1", 128 * kMiB));
    // A good copy is written anew for each case, so the damage of one does not reach the next.
    ASSERT_FALSE(WriteMetadataCopy(image.string(), SampleConfig(), 7));
    WriteAt(image, c.offset, c.bytes);
    auto copy = ReadMetadataCopy(image.string());
    if (c.message.empty()) {
      EXPECT_TRUE(copy.Ok()) << c.name << ": " << copy.Err().Message();
    } else {
      ASSERT_FALSE(copy.Ok()) << c.name;
      EXPECT_NE(copy.Err().Message().find(c.message), std::string::npos)
          << c.name << ": " << copy.Err().Message();
    }
    fs::remove(image);
  }
}

}  // namespace
}  // namespace sim
