// The JSON encoder and the table printer on arbitrary texts: the encoder's
// output is always valid JSON (invalid UTF-8 replaced), tables never crash.
#include <algorithm>
#include <cstdlib>

#include "fuzz_input.h"
#include "kvoutput/json.h"
#include "kvoutput/table.h"

constexpr size_t kMaxParts = 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  if (!kvfuzz::AsText(data, size, &text)) return 0;
  std::vector<std::string> parts = kvfuzz::SplitAtNul(text);
  // A record or table of a few texts shows what many would, at a fraction of
  // the cost per execution (thousands of one-byte keys find nothing new).
  if (parts.size() > kMaxParts) parts.resize(kMaxParts);

  kvoutput::Json record = kvoutput::Json::object();
  for (size_t i = 0; i < parts.size(); ++i) record[parts[i]] = parts[parts.size() - 1 - i];
  record["list"] = parts;
  const std::string encoded = kvoutput::EncodeJson(record);
  if (!kvoutput::Json::accept(encoded)) std::abort();

  std::vector<std::string> titles(parts.begin(), parts.begin() + std::min<size_t>(parts.size(), 6));
  std::vector<kvoutput::Row> rows;
  for (size_t i = 0; i < parts.size() && rows.size() < 8; ++i) {
    kvoutput::Row row;
    for (size_t c = 0; c < titles.size(); ++c) row.emplace_back(parts[(i + c) % parts.size()]);
    rows.push_back(std::move(row));
  }
  (void)kvoutput::RenderTable(titles, rows, 40, parts.size() % 2 == 0);
  for (const std::string& p : parts) {
    (void)kvoutput::FormatTitle(p);
    (void)kvoutput::WrapCell(p, 1 + static_cast<int>(p.size() % 40));
  }
  return 0;
}
