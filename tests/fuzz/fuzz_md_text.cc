// MD configuration bytes and the mdadm/sysfs texts the client reads.
#include "fuzz_input.h"
#include "kavroapi.pb.h"
#include "mdutil/md_text.h"

// The same bytes are read as a serialized MDConfig, as one whole text and as NUL-separated parts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  kvapi::MDConfig config;
  (void)config.ParseFromArray(data, static_cast<int>(size));

  // Even empty input yields one empty part, so parts[0] below always exists.
  const std::vector<std::string> parts = kvfuzz::SplitAtNul(text);
  (void)mdutil::ParseKeyValuePairs(text);
  for (const std::string& p : parts) {
    (void)mdutil::ParseInt(p);
    (void)mdutil::ParseUint(p);
    (void)mdutil::TrimPartitionSuffix(p);
    (void)mdutil::IsNvmeNamespaceName(p);
    std::string name;
    (void)mdutil::MemberDeviceName(p, &name);
    (void)mdutil::ParseSyncCompleted(p);
    (void)mdutil::PDStateOfMember(p);
  }
  // Stands in for a missing second or third part: with two parts, ArrayState gets both and an
  // empty third text.
  const std::string_view none;
  mdutil::SyncProgress progress;
  (void)mdutil::ArrayState(parts[0], parts.size() > 1 ? parts[1] : none,
                           parts.size() > 2 ? parts[2] : none, &progress);
  return 0;
}
