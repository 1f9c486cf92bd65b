// The simulator's durable state: the encoded configuration where the daemon
// keeps it (etc/kavro/kavro.conf under the state directory), the drive images
// laid out as a host tree, and the metadata copy on every PD's drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"
#include "shared/metadata_header.h"

namespace sim {

// Where an older simulator kept the configuration; read once, then removed.
inline constexpr const char* kLegacyStateFileName = "kavro_state.bin";
// Logical block size the drive images report. The metadata position does not
// depend on it for power-of-two sizes up to 4096, so 512 (the common NVMe
// format) is as good as any.
inline constexpr uint64_t kImageBlockSize = 512;

// <state_dir>/dev/<dev_name>
std::string DriveImagePath(const std::string& state_dir, const std::string& dev_name);

// <state_dir>/etc/kavro/kavro.conf, and the files kept beside it: the
// previous generation (.prev) and the checksums of the generations this
// simulator wrote (.sum: one "<crc32 hex> <size>" line each).
std::string ConfigPath(const std::string& state_dir);
std::string PrevConfigPath(const std::string& state_dir);
std::string ConfigSumPath(const std::string& state_dir);

// Replaces the configuration atomically (temporary file, flush, rename; mode
// 0600), after keeping the current file as kavro.conf.prev and recording the
// checksums of both, so that a crash at any point leaves a file that checks.
base::Error SaveState(const std::string& state_dir, const kvapi::KavroConfig& config);

struct LoadedState {
  kvapi::KavroConfig config;
  bool migrated = false;  // read from an older simulator's kavro_state.bin
};

// The saved configuration; nothing when there is none (a fresh start). Unknown
// fields are kept. A file that is empty, does not decode, or is neither what
// this simulator last wrote (its checksums) nor equal to a metadata copy on
// one of images (a copy `kavroctl restore config` wrote back) is refused with
// a message that says how to recover: protobuf decodes many truncated files
// without complaint, so decoding alone proves nothing.
base::Result<std::optional<LoadedState>> LoadState(const std::string& state_dir,
                                                   const std::vector<std::string>& images = {});

// The files of the state directory written here by atomic replacement (the
// configuration and the files kept beside it; the sysfs files of each drive
// named), for the start to remove the temporary files interrupted writes of
// exactly these left.
std::vector<std::string> StateFiles(const std::string& state_dir,
                                    const std::vector<std::string>& dev_names);

// Creates (or keeps) the sparse image <state_dir>/dev/<dev_name> of size_bytes
// and its sysfs files sys/block/<dev_name>/size (512-byte sectors) and
// sys/block/<dev_name>/queue/logical_block_size.
base::Error EnsureDriveImage(const std::string& state_dir, const std::string& dev_name,
                             uint64_t size_bytes);

// Writes the 4096-byte metadata header and the encoded configuration at the
// metadata position of the image.
// The padding after the configuration is zeroed. Refused when the image is too
// small to hold header and configuration at that position.
base::Error WriteMetadataCopy(const std::string& image_path, const kvapi::KavroConfig& config,
                              int64_t unix_seconds);

struct MetadataCopy {
  shared::Header header;
  kvapi::KavroConfig config;
};

// Reads the copy back from an image (block size kImageBlockSize, capacity the
// file size), checking magic, both CRCs, the sizes and the decoding.
base::Result<MetadataCopy> ReadMetadataCopy(const std::string& image_path);

}  // namespace sim
