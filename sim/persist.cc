/*
 * Keeps the simulator's configuration on disk in two forms: one state file in the state directory,
 * and a checksummed copy inside each drive image it is asked to write. EnsureDriveImage has to
 * create and size an image before WriteMetadataCopy can use it, because the writer neither creates
 * nor enlarges files. Writer and reader both derive the header position from the image's size, so
 * resizing an image can move the place where the copy is looked for. Failures come back as error
 * values that carry the path.
 */
#include "sim/persist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/atomic_file.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

kv::Error SysError(const std::string& what, const std::string& path, int err) {
  return kv::Error::Plain(what + " " + path + ": " + std::strerror(err));
}

// Closes the descriptor when the scope ends.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copies are ruled out because two owners would close the same descriptor twice, and the second
  // close could hit a number reused in the meantime.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// pwrite may accept part of the data, so the loop drops what was written and goes on from the new
// offset. A call interrupted by a signal is simply repeated.
kv::Error WriteAll(int fd, std::string_view data, uint64_t offset, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("cannot write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// Reads exactly len bytes at offset; a short file is an error.
kv::Error ReadAll(int fd, std::string* out, uint64_t len, uint64_t offset,
                  const std::string& path) {
  // Sized up front so pread can fill it in place. After an error the part not yet read is still
  // zeros, so callers must not use the content.
  out->assign(len, '\0');
  uint64_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd, out->data() + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("cannot read", path, errno);
    }
    if (n == 0) return kv::Error::Plain("cannot read " + path + ": unexpected end of file");
    done += static_cast<uint64_t>(n);
  }
  return {};
}

kv::Error MakeDirs(const std::string& dir) { return host::MakeDirs(dir, 0755); }

// The name becomes one path component below the state directory; a slash or ".." would lead out of
// it.
bool ValidDevName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Capacity and metadata position of an open image.
struct ImageGeometry {
  uint64_t size = 0;
  std::optional<uint64_t> header_pos;
};

// header_pos can be empty, so callers test it before using it.
kv::Result<ImageGeometry> Geometry(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SysError("cannot stat", path, errno);
  ImageGeometry g;
  g.size = static_cast<uint64_t>(st.st_size);
  // Integer division counts whole blocks; an incomplete block at the end of the file is left out.
  g.header_pos = kvmeta::HeaderPosition(kImageBlockSize, g.size / kImageBlockSize);
  return g;
}

}  // namespace

std::string DriveImagePath(const std::string& state_dir, const std::string& dev_name) {
  return (fs::path(state_dir) / "dev" / dev_name).string();
}

kv::Error SaveState(const std::string& state_dir, const kvapi::KavroConfig& config) {
  if (auto e = MakeDirs(state_dir)) return e;
  std::string bytes;
  if (!config.SerializeToString(&bytes)) {
    return kv::Error::Plain("cannot encode the configuration for " + state_dir);
  }
  // The state holds SED key hashes; keep it to the owner.
  return host::AtomicWriteFile((fs::path(state_dir) / kStateFileName).string(), bytes, 0600);
}

// Tells three outcomes apart: a configuration, an empty optional when no state file exists yet,
// and an error when the file is there but cannot be read or decoded. Callers must not take the
// error for a fresh start.
kv::Result<std::optional<kvapi::KavroConfig>> LoadState(const std::string& state_dir) {
  std::string path = (fs::path(state_dir) / kStateFileName).string();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<kvapi::KavroConfig>();
    return SysError("cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return SysError("cannot stat", path, errno);
  std::string bytes;
  if (auto e = ReadAll(fd.get(), &bytes, static_cast<uint64_t>(st.st_size), 0, path)) return e;
  kvapi::KavroConfig config;
  if (!config.ParseFromString(bytes)) {
    return kv::Error::Plain("cannot decode " + path + ": not a valid encoded configuration");
  }
  return std::optional<kvapi::KavroConfig>(std::move(config));
}

// Can be repeated for an existing drive: the image keeps its content if the size is unchanged, and
// the two sysfs-style files are written again.
kv::Error EnsureDriveImage(const std::string& state_dir, const std::string& dev_name,
                           uint64_t size_bytes) {
  if (!ValidDevName(dev_name)) {
    return kv::Error::Plain("invalid drive name \"" + dev_name + "\"");
  }
  if (size_bytes % kImageBlockSize != 0) {
    return kv::Error::Plain("drive " + dev_name + ": size " + std::to_string(size_bytes) +
                            " is not a multiple of " + std::to_string(kImageBlockSize) + " bytes");
  }
  fs::path root(state_dir);
  fs::path queue = root / "sys" / "block" / dev_name / "queue";
  if (auto e = MakeDirs((root / "dev").string())) return e;
  if (auto e = MakeDirs(queue.string())) return e;

  std::string image = DriveImagePath(state_dir, dev_name);
  Fd fd(::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return SysError("cannot open", image, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return SysError("cannot stat", image, errno);
  // Growing the file adds zeros, which usually take no disk space until written. Shrinking it
  // discards the tail.
  if (static_cast<uint64_t>(st.st_size) != size_bytes &&
      ::ftruncate(fd.get(), static_cast<off_t>(size_bytes)) != 0) {
    return SysError("cannot resize", image, errno);
  }

  // sysfs reports the size in 512-byte sectors whatever the logical block size.
  if (auto e = host::AtomicWriteFile((root / "sys" / "block" / dev_name / "size").string(),
                                     std::to_string(size_bytes / 512) + "\n", 0644)) {
    return e;
  }
  return host::AtomicWriteFile((queue / "logical_block_size").string(),
                               std::to_string(kImageBlockSize) + "\n", 0644);
}

// Writes the header, the encoded configuration and zero padding as one run of bytes at the image's
// header position.
kv::Error WriteMetadataCopy(const std::string& image_path, const kvapi::KavroConfig& config,
                            int64_t unix_seconds) {
  std::string conf;
  if (!config.SerializeToString(&conf)) {
    return kv::Error::Plain("cannot encode the configuration for " + image_path);
  }
  // The header stores the length in 32 bits, so a larger value would be cut by the cast below.
  if (conf.size() > UINT32_MAX) {
    return kv::Error::Plain("configuration too large for the metadata copy on " + image_path);
  }
  Fd fd(::open(image_path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return SysError("cannot open", image_path, errno);
  auto geo = Geometry(fd.get(), image_path);
  if (!geo.Ok()) return geo.Err();

  kvmeta::Header h;
  h.timestamp = unix_seconds;
  h.uuid_low = config.uuid_low();
  h.uuid_high = config.uuid_high();
  h.conf_size = static_cast<uint32_t>(conf.size());
  // Computed over the configuration without its padding, so the reader must trim to conf_size
  // before it compares.
  h.conf_crc = kvmeta::Crc32(conf);
  uint64_t need = kvmeta::kHeaderSize + kvmeta::ConfBlockLength(h.conf_size);
  // Without this check, the write could run past the end and make the image larger, which would
  // change its geometry.
  if (!geo->header_pos || *geo->header_pos + need > geo->size) {
    return kv::Error::Plain("drive image " + image_path + " (" + std::to_string(geo->size) +
                            " bytes) is too small for a metadata copy of " + std::to_string(need) +
                            " bytes");
  }

  std::string block = kvmeta::EncodeHeader(h);
  block += conf;
  block.resize(need, '\0');
  if (auto e = WriteAll(fd.get(), block, *geo->header_pos, image_path)) return e;
  // Success is reported after the data has been flushed, not just handed to the page cache.
  if (::fsync(fd.get()) != 0) return SysError("cannot sync", image_path, errno);
  return {};
}

// Checks from the outside in: header position, header magic and CRC, configuration CRC, then
// decoding. The length in the header is used for the second read after the header has passed its
// own check.
kv::Result<MetadataCopy> ReadMetadataCopy(const std::string& image_path) {
  Fd fd(::open(image_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return SysError("cannot open", image_path, errno);
  auto geo = Geometry(fd.get(), image_path);
  if (!geo.Ok()) return geo.Err();
  // Covers the header alone. A configuration that would reach past the end makes the second
  // ReadAll fail with an unexpected end of file.
  if (!geo->header_pos || *geo->header_pos + kvmeta::kHeaderSize > geo->size) {
    return kv::Error::Plain(image_path + ": too small to hold a metadata copy");
  }
  std::string block;
  if (auto e = ReadAll(fd.get(), &block, kvmeta::kHeaderSize, *geo->header_pos, image_path)) {
    return e;
  }
  kvmeta::DecodedHeader d = kvmeta::DecodeHeader(block);
  switch (d.check) {
    case kvmeta::HeaderCheck::kOk:
      break;
    case kvmeta::HeaderCheck::kNoMagic:
      return kv::Error::Plain(image_path + ": no config found");
    case kvmeta::HeaderCheck::kHeaderCrcMismatch:
      return kv::Error::Plain(image_path + ": header CRC mismatch (" +
                              std::to_string(d.computed_crc) +
                              " != " + std::to_string(d.header.header_crc) + ")");
  }
  std::string conf;
  if (auto e = ReadAll(fd.get(), &conf, kvmeta::ConfBlockLength(d.header.conf_size),
                       *geo->header_pos + kvmeta::kHeaderSize, image_path)) {
    return e;
  }
  // Drops the padding, which is not part of the CRC or of the encoded message.
  conf.resize(d.header.conf_size);
  uint32_t crc = kvmeta::Crc32(conf);
  if (crc != d.header.conf_crc) {
    return kv::Error::Plain(image_path + ": config CRC mismatch (" + std::to_string(crc) +
                            " != " + std::to_string(d.header.conf_crc) + ")");
  }
  MetadataCopy copy;
  copy.header = d.header;
  if (!copy.config.ParseFromString(conf)) {
    return kv::Error::Plain(image_path + ": failed to decode config");
  }
  return copy;
}

}  // namespace sim
