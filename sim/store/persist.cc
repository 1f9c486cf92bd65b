/*
 * Keeps the simulator's configuration as files below the state directory and as checksummed copies
 * inside drive images, and uses the copies to judge the files. SaveState leaves behind the
 * checksums that LoadState looks for; when they do not match, LoadState reads the images through
 * ReadMetadataCopy. Nothing is held in memory between calls, so what counts is the order of the
 * writes on disk. EnsureDriveImage has to give an image its size before WriteMetadataCopy can
 * place anything in it.
 */
#include "sim/store/persist.h"

#include <fcntl.h>
#include <google/protobuf/util/message_differencer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/fd.h"
#include "base/io.h"
#include "host/paths.h"
#include "sim/store/state_tree.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// err is passed in, not read from errno here, because WriteAllAt returns its error code.
base::Error SysError(const std::string& what, const std::string& path, int err) {
  return base::Error::Plain(what + " " + path + ": " + std::strerror(err));
}

// Where the configuration and the files beside it live, below the state directory.
constexpr std::string_view kConfigDir = "etc/kavro";

// Derived from the daemon's constant, as ConfigPath is, while kConfigDir spells the directory out.
// The two must agree, or SaveState would write somewhere other than where ConfigPath points.
std::string ConfigName() { return fs::path(host::fixed::kDaemonConfig).filename().string(); }

// A drive image, opened as the state tree's files are.
base::Result<base::UniqueFd> OpenImage(const std::string& image_path, int access) {
  // Nothing is created on this path: a missing image is an error for readers and writers alike.
  std::string name;
  auto dir = TreeDir::Holding(image_path, &name);
  if (!dir.Ok()) return dir.Err();
  return dir->OpenFile(name, access, false);
}

// path below the configuration's directory.
std::string InConfigDir(const std::string& name) { return std::string(kConfigDir) + "/" + name; }

// The name becomes a single path component below dev and sys/block, so a separator or a dot name
// would lead to another directory.
bool ValidDevName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Capacity and metadata position of an open image.
struct ImageGeometry {
  uint64_t size = 0;
  // Empty when the image has no place for a header; test it before use.
  std::optional<uint64_t> header_pos;
};

base::Result<ImageGeometry> Geometry(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SysError("cannot stat", path, errno);
  ImageGeometry g;
  // Taken from the open descriptor, so the size belongs to the very file that is read or written
  // next. The division below drops a partial block: 1300 bytes count as 2 blocks.
  g.size = static_cast<uint64_t>(st.st_size);
  g.header_pos = shared::HeaderPosition(kImageBlockSize, g.size / kImageBlockSize);
  return g;
}

// Whether path exists, whatever it is (a link is not followed).
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// LoadState searches for this text inside the .sum file. Eight fixed hex digits, one space and the
// closing newline make a match a whole line, never the tail of a longer number. The longest line
// takes 31 bytes with its terminator, so it fits.
std::string SumLine(std::string_view bytes) {
  char line[48];
  std::snprintf(line, sizeof line, "%08x %zu\n", shared::Crc32(bytes), bytes.size());
  return line;
}

}  // namespace

std::string DriveImagePath(const std::string& state_dir, const std::string& dev_name) {
  return (fs::path(state_dir) / "dev" / dev_name).string();
}

std::string ConfigPath(const std::string& state_dir) {
  // The leading slash has to go: joining an absolute path with operator/ discards the left side,
  // and the result would be the host's own configuration.
  return (fs::path(state_dir) / std::string(host::fixed::kDaemonConfig).substr(1)).string();
}
std::string PrevConfigPath(const std::string& state_dir) { return ConfigPath(state_dir) + ".prev"; }
std::string ConfigSumPath(const std::string& state_dir) { return ConfigPath(state_dir) + ".sum"; }

base::Error SaveState(const std::string& state_dir, const kvapi::KavroConfig& config) {
  const std::string path = ConfigPath(state_dir);
  auto dir = TreeDir::Open(state_dir, kConfigDir, true);
  if (!dir.Ok()) return dir.Err();
  std::string bytes;
  // Encoded before any file is touched, so a failure here leaves the saved generations as they
  // were.
  if (!config.SerializeToString(&bytes)) {
    return base::Error::Plain("cannot encode the configuration for " + path);
  }
  const std::string name = ConfigName();
  // Empty on the first save, which then writes one checksum line and no .prev. A current file that
  // exists but cannot be read stops the save instead of being replaced.
  auto old = dir->ReadFile(name);
  if (!old.Ok()) return old.Err();
  // Checksums first: whichever of the two files a crash leaves in place
  // still checks at the next start. The files hold SED key hashes: owner only.
  std::string sums = SumLine(bytes);
  // Hashed from the bytes on disk, not copied from the earlier .sum, so a file restored from a
  // drive copy gets its line too. This line is also what lets .prev pass LoadState once it is put
  // back.
  if (old->has_value()) sums += SumLine(**old);
  if (auto e = dir->WriteFile(name + ".sum", sums, 0600)) return e;
  if (old->has_value()) {
    if (auto e = dir->WriteFile(name + ".prev", **old, 0600)) return e;
  }
  return dir->WriteFile(name, bytes, 0600);
}

// Evidence is tried in order: a recorded checksum accepts the file, then equality with a drive
// copy accepts it. After that an existing .sum, or a drive copy with the same uuid, refuses it.
// With none of these there is nothing to contradict the file, and it is accepted.
base::Result<std::optional<LoadedState>> LoadState(const std::string& state_dir,
                                                   const std::vector<std::string>& images) {
  LoadedState loaded;
  std::string path = ConfigPath(state_dir);
  auto bytes = ReadTreeFile(state_dir, InConfigDir(ConfigName()));
  if (!bytes.Ok()) return bytes.Err();
  if (!bytes->has_value()) {
    // path follows the file really read, because refuse quotes it.
    path = (fs::path(state_dir) / kLegacyStateFileName).string();
    bytes = ReadTreeFile(state_dir, kLegacyStateFileName);
    if (!bytes.Ok()) return bytes.Err();
    if (!bytes->has_value()) return std::optional<LoadedState>();
    // The flag also keeps the old file from being judged by a .sum that was never written for it.
    loaded.migrated = true;
  }
  auto refuse = [&](const std::string& what) {
    std::string prev = PrevConfigPath(state_dir);
    return base::Error::Plain(
        "refusing to start from " + path + ": " + what +
        ". Nothing was changed. To recover, rebuild it from the metadata copies on the drive "
        "images with \"KAVRO_HOST_ROOT=" +
        state_dir + " kavroctl restore config\"" +
        (Exists(prev) ? ", or put back " + prev : std::string()) + ", then start again");
  };
  const std::string& data = **bytes;
  // Tested separately because protobuf can decode zero bytes as a message with no field set.
  if (data.empty()) return refuse("the file is empty");
  if (!loaded.config.ParseFromString(data)) {
    return refuse("the file does not decode as a configuration");
  }
  if (!loaded.migrated) {
    auto sums = ReadTreeFile(state_dir, InConfigDir(ConfigName() + ".sum"));
    if (!sums.Ok()) return sums.Err();
    // Either line will do: the newest generation, or the one before it if a crash came before the
    // last rename.
    if (sums->has_value() && (*sums)->find(SumLine(data)) != std::string::npos) {
      return std::optional<LoadedState>(std::move(loaded));
    }
  }
  // Not what this simulator wrote last: acceptable only as one of the copies
  // on the drives (what `restore config` writes back).
  bool same_identity = false;
  for (const std::string& image : images) {
    auto copy = ReadMetadataCopy(image);
    // An image without a readable copy, such as a new drive, says nothing for or against the file.
    if (!copy.Ok()) continue;
    // Compared as messages, since equal configurations need not encode to equal bytes.
    if (google::protobuf::util::MessageDifferencer::Equals(copy->config, loaded.config)) {
      return std::optional<LoadedState>(std::move(loaded));
    }
    // Accumulated over the images: one copy with both uuid halves equal is enough, even if later
    // drives carry another configuration.
    same_identity |= copy->config.uuid_low() == loaded.config.uuid_low() &&
                     copy->config.uuid_high() == loaded.config.uuid_high();
  }
  // A matching checksum has already returned above, so the mere presence of .sum means a mismatch
  // here.
  if (!loaded.migrated && Exists(ConfigSumPath(state_dir))) {
    return refuse(
        "it is not what the simulator last wrote (checksum mismatch) and equals no metadata copy "
        "on the drive images, so it is truncated or damaged");
  }
  // Reached without a .sum or with the old file. A drive knows this configuration but holds
  // different contents, so the file cannot be taken at its word.
  if (same_identity) {
    return refuse(
        "it equals none of the metadata copies of this configuration on the drive images, so it "
        "is truncated or damaged");
  }
  return std::optional<LoadedState>(std::move(loaded));
}

std::string SysfsSizePath(const std::string& state_dir, const std::string& dev_name) {
  return (fs::path(state_dir) / "sys" / "block" / dev_name / "size").string();
}

std::string SysfsBlockSizePath(const std::string& state_dir, const std::string& dev_name) {
  return (fs::path(state_dir) / "sys" / "block" / dev_name / "queue" / "logical_block_size")
      .string();
}

// Must stay in step with the WriteFile calls in SaveState and EnsureDriveImage. The images are
// left out because they are resized and written in place.
std::vector<std::string> StateFiles(const std::string& state_dir,
                                    const std::vector<std::string>& dev_names) {
  std::vector<std::string> files = {ConfigPath(state_dir), PrevConfigPath(state_dir),
                                    ConfigSumPath(state_dir)};
  for (const std::string& name : dev_names) {
    files.push_back(SysfsSizePath(state_dir, name));
    files.push_back(SysfsBlockSizePath(state_dir, name));
  }
  return files;
}

base::Error EnsureDriveImage(const std::string& state_dir, const std::string& dev_name,
                             uint64_t size_bytes) {
  if (!ValidDevName(dev_name)) {
    return base::Error::Plain("invalid drive name \"" + dev_name + "\"");
  }
  // Whole blocks only, so that Geometry loses nothing in its division: 1024 passes, 1000 leaves
  // 488 and is refused.
  if (size_bytes % kImageBlockSize != 0) {
    return base::Error::Plain("drive " + dev_name + ": size " + std::to_string(size_bytes) +
                              " is not a multiple of " + std::to_string(kImageBlockSize) +
                              " bytes");
  }
  auto dev = TreeDir::Open(state_dir, "dev", true);
  if (!dev.Ok()) return dev.Err();
  const std::string image = dev->PathOf(dev_name);
  // The images carry metadata copies with SED key hashes: owner only.
  auto fd = dev->OpenFile(dev_name, O_RDWR, true, 0600);
  if (!fd.Ok()) return fd.Err();
  // The mode given to OpenFile applies only to a file it creates; an image kept from before needs
  // this call.
  if (::fchmod(fd->Get(), 0600) != 0) return SysError("cannot chmod", image, errno);
  struct stat st {};
  if (::fstat(fd->Get(), &st) != 0) return SysError("cannot stat", image, errno);
  // An image of the right size keeps its contents. Growing adds a hole that reads as zeros;
  // shrinking cuts off the end.
  if (static_cast<uint64_t>(st.st_size) != size_bytes &&
      ::ftruncate(fd->Get(), static_cast<off_t>(size_bytes)) != 0) {
    return SysError("cannot resize", image, errno);
  }

  const std::string block = "sys/block/" + dev_name;
  // Creating queue also creates the drive's directory above it, which is why the next Open need
  // not create.
  auto queue = TreeDir::Open(state_dir, block + "/queue", true);
  if (!queue.Ok()) return queue.Err();
  auto sysfs = TreeDir::Open(state_dir, block, false);
  if (!sysfs.Ok()) return sysfs.Err();
  // sysfs reports the size in 512-byte sectors whatever the logical block size.
  if (auto e = sysfs->WriteFile("size", std::to_string(size_bytes / 512) + "\n", 0644)) return e;
  // Changing kImageBlockSize changes this file but not size: a 1 MiB drive reports 2048 sectors
  // either way.
  return queue->WriteFile("logical_block_size", std::to_string(kImageBlockSize) + "\n", 0644);
}

base::Error WriteMetadataCopy(const std::string& image_path, const kvapi::KavroConfig& config,
                              int64_t unix_seconds) {
  std::string conf;
  if (!config.SerializeToString(&conf)) {
    return base::Error::Plain("cannot encode the configuration for " + image_path);
  }
  // The header stores the length in 32 bits; a larger value would be cut short in the cast below.
  if (conf.size() > UINT32_MAX) {
    return base::Error::Plain("configuration too large for the metadata copy on " + image_path);
  }
  auto fd = OpenImage(image_path, O_RDWR);
  if (!fd.Ok()) return fd.Err();
  auto geo = Geometry(fd->Get(), image_path);
  if (!geo.Ok()) return geo.Err();

  shared::Header h;
  h.timestamp = unix_seconds;
  h.uuid_low = config.uuid_low();
  h.uuid_high = config.uuid_high();
  h.conf_size = static_cast<uint32_t>(conf.size());
  // Size and CRC cover the encoded configuration without its padding.
  h.conf_crc = shared::Crc32(conf);
  uint64_t need = shared::kHeaderSize + shared::ConfBlockLength(h.conf_size);
  // Ending exactly at the end of the image is allowed: 8192 bytes at position 1040384 just fit
  // into 1 MiB.
  if (!geo->header_pos || *geo->header_pos + need > geo->size) {
    return base::Error::Plain("drive image " + image_path + " (" + std::to_string(geo->size) +
                              " bytes) is too small for a metadata copy of " +
                              std::to_string(need) + " bytes");
  }

  std::string block = shared::EncodeHeader(h);
  block += conf;
  block.resize(need, '\0');
  // Written in place, header and configuration in one buffer. If the write is cut short, the CRCs
  // are what lets ReadMetadataCopy notice.
  if (int err = base::WriteAllAt(fd->Get(), block, *geo->header_pos)) {
    return SysError("cannot write", image_path, err);
  }
  if (::fsync(fd->Get()) != 0) return SysError("cannot sync", image_path, errno);
  return {};
}

base::Result<MetadataCopy> ReadMetadataCopy(const std::string& image_path) {
  auto fd = OpenImage(image_path, O_RDONLY);
  if (!fd.Ok()) return fd.Err();
  auto geo = Geometry(fd->Get(), image_path);
  if (!geo.Ok()) return geo.Err();
  shared::RawCopy raw =
      shared::ReadRawCopy(fd->Get(), kImageBlockSize, geo->size / kImageBlockSize);
  const shared::Header& h = raw.decoded.header;
  // There is no default label: a value not listed would go on to the decoding below, so a new
  // CopyCheck value needs a case here.
  switch (raw.check) {
    case shared::CopyCheck::kOk:
      break;
    case shared::CopyCheck::kNoMagic:
      return base::Error::Plain(image_path + ": no config found");
    case shared::CopyCheck::kHeaderCrcMismatch:
      return base::Error::Plain(image_path + ": header CRC mismatch (" +
                                std::to_string(raw.decoded.computed_crc) +
                                " != " + std::to_string(h.header_crc) + ")");
    case shared::CopyCheck::kConfCrcMismatch:
      return base::Error::Plain(image_path + ": config CRC mismatch (" +
                                std::to_string(raw.computed_conf_crc) +
                                " != " + std::to_string(h.conf_crc) + ")");
    case shared::CopyCheck::kNoRoom:
    case shared::CopyCheck::kReadFailed:
    case shared::CopyCheck::kConfTooLarge:
    case shared::CopyCheck::kConfReadFailed:
      return base::Error::Plain(image_path + ": " + raw.error);
  }
  MetadataCopy copy;
  copy.header = h;
  // The CRC has matched by now, so a failure means that intact bytes are not a configuration.
  if (!copy.config.ParseFromString(raw.conf)) {
    return base::Error::Plain(image_path + ": failed to decode config");
  }
  return copy;
}

}  // namespace sim
