// The JSON encoder and the table printer on arbitrary texts: the encoder's
// output is always valid JSON (invalid UTF-8 replaced); a table never crashes,
// lets no control character of its cells through (line feeds only end lines)
// and draws every line of its frame equally wide.
#include <algorithm>
#include <cstdlib>

#include "base/text_width.h"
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

  // Titles are the program's own; the cells come from outside.
  const std::vector<std::string> titles = {"a", "b", "c", "d", "e", "f"};
  const size_t ncols = std::min<size_t>(parts.size(), titles.size());
  std::vector<kvoutput::Row> rows;
  for (size_t i = 0; i < parts.size() && rows.size() < 8; ++i) {
    kvoutput::Row row;
    for (size_t c = 0; c < ncols; ++c) row.emplace_back(parts[(i + c) % parts.size()]);
    rows.push_back(std::move(row));
  }
  const std::string table =
      kvoutput::RenderTable(std::vector<std::string>(titles.begin(), titles.begin() + ncols), rows,
                            static_cast<int>(size % 48), parts.size() % 2 == 0);
  size_t width = std::string::npos;
  for (size_t start = 0; start < table.size();) {
    const size_t end = table.find('\n', start);
    if (end == std::string::npos) std::abort();  // every line ends in a line feed
    const std::string_view line(table.data() + start, end - start);
    for (size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c < 0x20 || c == 0x7F) std::abort();
      const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
      const auto third = i + 2 < line.size() ? static_cast<unsigned char>(line[i + 2]) : 0;
      if (c == 0xC2 && next >= 0x80 && next <= 0x9F) std::abort();  // C1
      if (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) std::abort();
      if (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) std::abort();
    }
    if (width == std::string::npos) width = base::DisplayWidth(line);
    if (base::DisplayWidth(line) != width) std::abort();
    start = end + 1;
  }
  for (const std::string& p : parts) {
    (void)kvoutput::FormatTitle(p);
    (void)kvoutput::WrapCell(p, 1 + static_cast<int>(p.size() % 40));
  }
  return 0;
}
