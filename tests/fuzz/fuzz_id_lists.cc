// ID lists, ranges and size texts: every parser either fails or returns at
// most the bounded number of IDs, all within the asked bounds.
#include <cstdlib>

#include "common/args.h"
#include "common/size_str.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  const std::vector<std::string> args = kvfuzz::SplitAtNul(text);

  if (auto ids = common::ExpandRangeIdListArgs(args, 0, 31); ids.Ok()) {
    for (uint32_t id : *ids) {
      if (id > 31) std::abort();
    }
  }
  if (auto ids = common::ParseRangedStr2Int32(args); ids.Ok()) {
    if (ids->size() > common::kMaxListedIds) std::abort();
  }
  if (auto ids = common::ParseRangedStr2Uint32(args); ids.Ok()) {
    if (ids->size() > common::kMaxListedIds) std::abort();
  }
  if (auto ids = common::ExpandRangeId(args[0], 0, UINT32_MAX); ids.Ok()) {
    if (ids->size() > common::kMaxListedIds) std::abort();
  }
  (void)common::ExpandRangeArg({"/dev/nvme", "nqn."}, args[0], 0, 127);
  (void)common::IsValidVal(args[0], "0...4294967295");
  if (auto bytes = common::ParseSizeStr(args[0]); bytes.Ok()) {
    (void)common::DecimalSizeStr(*bytes);
    (void)common::BinarySizeStr(*bytes);
  }
  return 0;
}
