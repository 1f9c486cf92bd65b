// The simulator's durable state: the encoded configuration in the state
// directory, the drive images laid out as a host tree, and the metadata copy
// on every member drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "kavroapi.pb.h"
#include "sim/metadata_header.h"

namespace sim {

inline constexpr const char* kStateFileName = "kavro_state.bin";
// Logical block size the drive images report. The metadata position does not
// depend on it for power-of-two sizes up to 4096, so 512 (the common NVMe
// format) is as good as any.
inline constexpr uint64_t kImageBlockSize = 512;

// <state_dir>/dev/<dev_name>
std::string DriveImagePath(const std::string& state_dir, const std::string& dev_name);

// Replaces <state_dir>/kavro_state.bin atomically (temporary file, flush, rename).
kv::Error SaveState(const std::string& state_dir, const kvapi::KavroConfig& config);

// The saved state; nothing when none was saved yet. Unknown fields are kept.
kv::Result<std::optional<kvapi::KavroConfig>> LoadState(const std::string& state_dir);

// Creates (or keeps) the sparse image <state_dir>/dev/<dev_name> of size_bytes
// and its sysfs files sys/block/<dev_name>/size (512-byte sectors) and
// sys/block/<dev_name>/queue/logical_block_size.
kv::Error EnsureDriveImage(const std::string& state_dir, const std::string& dev_name,
                           uint64_t size_bytes);

// Writes the 4096-byte metadata header and the encoded configuration at the
// metadata position of the image.
// The padding after the configuration is zeroed. Refused when the image is too
// small to hold header and configuration at that position.
kv::Error WriteMetadataCopy(const std::string& image_path, const kvapi::KavroConfig& config,
                            int64_t unix_seconds);

struct MetadataCopy {
  kvmeta::Header header;
  kvapi::KavroConfig config;
};

// Reads the copy back from an image (block size kImageBlockSize, capacity the
// file size), checking magic, both CRCs and the decoding.
kv::Result<MetadataCopy> ReadMetadataCopy(const std::string& image_path);

}  // namespace sim
