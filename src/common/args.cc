#include "common/args.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/parse_int.h"

namespace common {
namespace {

std::string TooManyIds(std::string_view input) {
  return "Too many IDs: Max=" + std::to_string(kMaxListedIds) + ", Input=" + std::string(input);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An empty run is refused, which is what makes "3-", "-3" and an empty list item fail as ranges or
// IDs.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

bool HasDigit(std::string_view s) { return std::any_of(s.begin(), s.end(), IsDigit); }

// "DIGITS-DIGITS" as its two digit runs.
std::optional<std::pair<std::string_view, std::string_view>> SplitRange(std::string_view s) {
  // Splits at the first dash; in "1-2-3" the second part is "2-3", which is not all digits, so
  // there is no range.
  const size_t dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first = s.substr(0, dash);
  std::string_view last = s.substr(dash + 1);
  if (!AllDigits(first) || !AllDigits(last)) return std::nullopt;
  return std::make_pair(first, last);
}

// One or more comma-separated items, each "DIGITS" or "DIGITS-DIGITS".
bool IsIdList(std::string_view s) {
  // Checks form only, not bounds or order. A trailing comma leaves an empty last item, so "1," is
  // refused.
  while (true) {
    const size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    if (!AllDigits(item) && !SplitRange(item)) return false;
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

// Gives at least one part, and keeps empty ones: "1,,2" yields "1", "" and "2". The parts are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> SplitAtCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t comma = s.find(',');
    parts.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

// A digit run's value, saturating at the largest 64-bit value: such numbers
// are only compared against 32-bit bounds.
uint64_t SaturatedDecimal(std::string_view digits) {
  uint64_t n = 0;
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since n * 10 + d could already have wrapped around. The division
    // rounds down, so the largest value itself is still accepted.
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) {
      return std::numeric_limits<uint64_t>::max();
    }
    n = n * 10 + d;
  }
  return n;
}

// Both ends are included, and ParseIdItem only produces spans with first <= last.
struct IdSpan {
  uint32_t first;
  uint32_t last;
};

// One ID item checked against the bounds, not yet expanded.
base::Result<IdSpan> ParseIdItem(std::string_view item, uint32_t lower, uint32_t upper) {
  if (auto range = SplitRange(item)) {
    const uint64_t first = SaturatedDecimal(range->first);
    const uint64_t last = SaturatedDecimal(range->second);
    if (last < first || first < lower || last > upper) {
      return base::Error::Plain("Invalid ID range: Min=" + std::to_string(lower) +
                                ", Max=" + std::to_string(upper) + ", Input=" + std::string(item));
    }
    return IdSpan{static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
  }
  auto id = RangedAtoi(item, lower, upper);
  if (!id.Ok()) return id.Err();
  return IdSpan{*id, *id};
}

// Widened before the arithmetic, because the full range 0-4294967295 holds 4294967296 IDs, one
// more than 32 bits can count.
uint64_t SpanWidth(const IdSpan& span) { return uint64_t{span.last} - span.first + 1; }

// Applies no limit of its own; callers compare the width with kMaxListedIds first.
void AppendSpan(const IdSpan& span, std::vector<uint32_t>& out) {
  // 64-bit counter so a span ending at the largest 32-bit value terminates.
  for (uint64_t id = span.first; id <= span.last; ++id) out.push_back(static_cast<uint32_t>(id));
}

// The numbers added so far, as sorted disjoint, non-adjacent spans: a wide
// range is deduplicated without one set entry per number.
class SpanSet {
 public:
  // Calls emit(v) for every v in [a, b] not yet in the set, ascending, then
  // adds [a, b].
  template <class Emit>
  void Add(int64_t a, int64_t b, Emit emit) {
    // A reversed range such as "5-3" is empty: it emits nothing and leaves the set as it was.
    if (a > b) return;
    int64_t cur = a;
    auto it = spans_.upper_bound(a);  // first span starting after a
    // If the span before covers a, start just past its end. That may already be beyond b, and then
    // nothing is emitted.
    if (it != spans_.begin() && std::prev(it)->second >= a) cur = std::prev(it)->second + 1;
    // Walks the gaps between spans. With 3-4 and 8-9 in the set, adding 1-10 emits 1 2, then 5 6
    // 7, then 10.
    while (cur <= b) {
      const bool inside = it != spans_.end() && it->first <= b;
      const int64_t stop = inside ? it->first - 1 : b;
      for (int64_t v = cur; v <= stop; ++v) emit(v);
      if (!inside) break;
      cur = it->second + 1;
      ++it;
    }
    // Merge [a, b] with every overlapping or adjacent span.
    auto first = spans_.upper_bound(a);
    // Comparing with a - 1 also catches a span that ends right before a: 1-3 plus 4-6 becomes 1-6.
    // The b + 1 below does the same on the right. Keys are 64-bit, so neither step overflows for
    // 32-bit IDs.
    if (first != spans_.begin() && std::prev(first)->second >= a - 1) --first;
    int64_t lo = a;
    int64_t hi = b;
    auto last = first;
    for (; last != spans_.end() && last->first <= b + 1; ++last) {
      lo = std::min(lo, last->first);
      hi = std::max(hi, last->second);
    }
    // Must come before emplace, which does not overwrite: an old span starting at lo would
    // otherwise keep its shorter end.
    spans_.erase(first, last);
    spans_.emplace(lo, hi);
  }

 private:
  std::map<int64_t, int64_t> spans_;  // first -> last
};

// Shared body of the two flag parsers. `find_range` yields the range's digit
// runs (or nothing when the text is not a range); `parse` converts one text.
template <class T, class FindRange, class Parse>
base::Result<std::vector<T>> ParseRangedStr(const std::vector<std::string>& texts,
                                            FindRange find_range, Parse parse) {
  std::vector<T> result;
  SpanSet seen;
  uint64_t total = 0;  // IDs named so far, repeats included
  auto emit = [&](int64_t v) { result.push_back(static_cast<T>(v)); };
  for (const std::string& text : texts) {
    const base::Error invalid = base::Error::Plain(text);
    if (std::optional<std::vector<std::string_view>> runs = find_range(text)) {
      if (runs->size() != 2) return invalid;
      auto first = parse((*runs)[0]);
      auto last = parse((*runs)[1]);
      if (!first.Ok() || !last.Ok()) return invalid;
      const auto lo = static_cast<int64_t>(*first);
      const auto hi = static_cast<int64_t>(*last);
      // Checked before anything is expanded, so a wide text costs nothing.
      if (lo <= hi) total += static_cast<uint64_t>(hi - lo) + 1;
      if (total > kMaxListedIds) {
        return base::Error::Plain(text + " (more than " + std::to_string(kMaxListedIds) + " IDs)");
      }
      seen.Add(lo, hi, emit);
    } else if (HasDigit(text)) {
      auto v = parse(text);
      if (!v.Ok()) return invalid;
      if (++total > kMaxListedIds) {
        return base::Error::Plain(text + " (more than " + std::to_string(kMaxListedIds) + " IDs)");
      }
      seen.Add(static_cast<int64_t>(*v), static_cast<int64_t>(*v), emit);
    } else {
      return invalid;
    }
  }
  return result;
}

// Everything between digits is ignored: "pd1-3" gives "1" and "3". The views point into s.
std::vector<std::string_view> DigitRuns(std::string_view s) {
  std::vector<std::string_view> runs;
  size_t i = 0;
  while (i < s.size()) {
    if (!IsDigit(s[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    runs.push_back(s.substr(start, i - start));
  }
  return runs;
}

}  // namespace

std::string ListStr(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

base::Result<std::vector<int32_t>> ParseRangedStr2Int32(const std::vector<std::string>& texts) {
  auto find_range = [](std::string_view text) -> std::optional<std::vector<std::string_view>> {
    auto range = SplitRange(text);  // the whole text must be the range
    if (!range) return std::nullopt;
    return std::vector<std::string_view>{range->first, range->second};
  };
  return ParseRangedStr<int32_t>(texts, find_range,
                                 [](std::string_view s) { return base::ParseInt(s, 32); });
}

base::Result<std::vector<uint32_t>> ParseRangedStr2Uint32(const std::vector<std::string>& texts) {
  auto find_range = [](std::string_view text) -> std::optional<std::vector<std::string_view>> {
    // A range is any "digit-digit" pair inside the text; its numbers are all
    // the digit runs of the text.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '-' && IsDigit(text[i - 1]) && IsDigit(text[i + 1])) return DigitRuns(text);
    }
    return std::nullopt;
  };
  return ParseRangedStr<uint32_t>(texts, find_range,
                                  [](std::string_view s) { return base::ParseUint(s, 32); });
}

base::Result<uint32_t> RangedAtoi(std::string_view text, uint32_t lower, uint32_t upper) {
  auto n = base::ParseInt(text, 64);
  if (!n.Ok()) return n.Err();
  if (*n < static_cast<int64_t>(lower) || *n > static_cast<int64_t>(upper)) {
    return base::Error::Plain("Out of range: Min=" + std::to_string(lower) +
                              ", Max=" + std::to_string(upper) + ", Input=" + std::to_string(*n));
  }
  return static_cast<uint32_t>(*n);
}

base::Result<std::vector<uint32_t>> ExpandRangeId(std::string_view item, uint32_t lower,
                                                  uint32_t upper) {
  auto span = ParseIdItem(item, lower, upper);
  if (!span.Ok()) return span.Err();
  if (SpanWidth(*span) > kMaxListedIds) return base::Error::Plain(TooManyIds(item));
  std::vector<uint32_t> ids;
  AppendSpan(*span, ids);
  return ids;
}

namespace {

// The list's items, checked; fails when, with `*total` IDs named before, the
// list would bring the count past kMaxListedIds.
base::Result<std::vector<IdSpan>> ParseIdList(std::string_view list, uint32_t lower, uint32_t upper,
                                              uint64_t* total) {
  std::vector<IdSpan> spans;
  for (std::string_view item : SplitAtCommas(list)) {
    auto span = ParseIdItem(item, lower, upper);
    if (!span.Ok()) return span.Err();
    *total += SpanWidth(*span);
    if (*total > kMaxListedIds) return base::Error::Plain(TooManyIds(list));
    spans.push_back(*span);
  }
  return spans;
}

base::Result<std::vector<uint32_t>> ExpandIdList(std::string_view list, uint32_t lower,
                                                 uint32_t upper, uint64_t* total) {
  auto spans = ParseIdList(list, lower, upper, total);
  if (!spans.Ok()) return spans.Err();
  std::vector<uint32_t> ids;
  for (const IdSpan& span : *spans) AppendSpan(span, ids);
  return ids;
}

}  // namespace

base::Result<std::vector<uint32_t>> ExpandRangeIdList(std::string_view list, uint32_t lower,
                                                      uint32_t upper) {
  uint64_t total = 0;
  return ExpandIdList(list, lower, upper, &total);
}

base::Result<std::vector<uint32_t>> ExpandRangeIdListArgs(const std::vector<std::string>& args,
                                                          uint32_t lower, uint32_t upper) {
  std::vector<uint32_t> ids;
  std::unordered_set<uint32_t> seen;
  uint64_t total = 0;
  for (const std::string& arg : args) {
    auto expanded = ExpandIdList(arg, lower, upper, &total);
    if (!expanded.Ok()) return expanded.Err();
    for (uint32_t id : *expanded) {
      if (seen.insert(id).second) ids.push_back(id);
    }
  }
  return ids;
}

base::Result<std::vector<std::string>> ExpandRangeArg(const std::vector<std::string>& prefixes,
                                                      std::string_view arg, uint32_t lower,
                                                      uint32_t upper) {
  for (const std::string& prefix : prefixes) {
    if (!arg.starts_with(prefix)) continue;
    std::string_view list = arg.substr(prefix.size());
    if (!IsIdList(list)) continue;
    auto ids = ExpandRangeIdList(list, lower, upper);
    if (!ids.Ok()) return ids.Err();
    std::vector<std::string> out;
    out.reserve(ids->size());
    for (uint32_t id : *ids) out.push_back(prefix + std::to_string(id));
    return out;
  }
  return std::vector<std::string>{std::string(arg)};
}

bool IsValidVal(std::string_view arg, std::string_view allowed) {
  // "0...31" is a range only if both sides of the dots are all digits; otherwise the text is
  // compared as a literal at the end.
  const size_t dots = allowed.find("...");
  if (dots != std::string_view::npos && AllDigits(allowed.substr(0, dots)) &&
      AllDigits(allowed.substr(dots + 3))) {
    if (!IsIdList(arg)) return false;
    // Bounds beyond 32 bits admit every 32-bit ID.
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    const auto lower =
        static_cast<uint32_t>(std::min(SaturatedDecimal(allowed.substr(0, dots)), kMax));
    const auto upper =
        static_cast<uint32_t>(std::min(SaturatedDecimal(allowed.substr(dots + 3)), kMax));
    // Checked item by item without expanding, so wide ranges cost nothing.
    for (std::string_view item : SplitAtCommas(arg)) {
      // One item out of bounds rejects the whole argument. kMaxListedIds plays no part here, as
      // nothing is expanded or counted.
      if (!ParseIdItem(item, lower, upper).Ok()) return false;
    }
    return true;
  }
  return arg == allowed;
}

std::string CheckValidAttr(const AttrTable& table, const std::vector<std::string>& args) {
  // Missing arguments read as empty strings, so they go through the same lookups and messages as
  // wrong ones. Arguments after the second are ignored.
  const std::string attr = args.size() > 0 ? args[0] : "";
  const std::string value = args.size() > 1 ? args[1] : "";
  const std::vector<std::string>* allowed = FindAttr(table, attr);
  if (allowed == nullptr) {
    std::vector<std::string> names;
    for (const auto& entry : table) names.push_back(entry.first);
    return "Unknown attribute: " + attr + " (Expects: " + ListStr(names) + ")";
  }
  for (const std::string& v : *allowed) {
    if (IsValidVal(value, v)) return "";
  }
  return "Invalid " + attr + " value: " + value + " (Expects: " + ListStr(*allowed) + ")";
}

std::string GenerateValidAttrStr(const AttrTable& table) {
  std::string out = "\n<Attribute> <Value>:\n";
  for (const auto& [attr, values] : table) {
    out += '\n';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i == 0) {
        out += "  " + attr + ": ";
      } else {
        // Lines later values up under the first: two leading spaces plus ": " make 4, so "rate" is
        // followed by values at column 8.
        out += std::string(attr.size() + 4, ' ');
      }
      out += values[i] + "\n";
    }
  }
  return out;
}

// Stops at the first argument that fits no prefix. No arguments at all pass, and what follows the
// prefix is not examined.
std::string CheckValidPrefix(const std::vector<std::string>& prefixes,
                             const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const bool known = std::any_of(prefixes.begin(), prefixes.end(),
                                   [&](const std::string& p) { return arg.starts_with(p); });
    if (!known) return "Invalid prefix: " + arg + " (Expects: " + ListStr(prefixes) + ")";
  }
  return "";
}

std::string MinArgs(const std::vector<std::string>& args, int min) {
  // The size is made signed so that a negative min compares as negative rather than as a huge
  // unsigned number.
  if (static_cast<int64_t>(args.size()) >= min) return "";
  return "Requires at least " + std::to_string(min) + " argument(s)";
}

std::string ExactArgs(const std::vector<std::string>& args, int count) {
  if (static_cast<int64_t>(args.size()) == count) return "";
  return "Requires exactly " + std::to_string(count) + " argument(s)";
}

// Looks at the leading tag only, in lower case; the rest of the text is not checked.
bool IsValidGUID(std::string_view text) {
  return text.starts_with("nqn.") || text.starts_with("t10.") || text.starts_with("naa.");
}

// An empty prefix matches every candidate.
std::vector<std::string> GetAllMatchedPrefix(const std::vector<std::string>& candidates,
                                             std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    if (c.starts_with(prefix)) out.push_back(c);
  }
  return out;
}

namespace {

// Moves the last element into position i and drops the last element.
void SwapRemove(std::vector<std::string>& list, size_t i) {
  // The test avoids moving the last element onto itself. The list must not be empty and i must be
  // a valid index.
  if (i + 1 != list.size()) list[i] = std::move(list.back());
  list.pop_back();
}

void ReplacePlaceholder(std::vector<std::string>& values, std::string_view placeholder,
                        const std::vector<std::string>& ids) {
  // Counted first so an ID that happens to equal the placeholder cannot loop.
  const auto count = std::count(values.begin(), values.end(), placeholder);
  // {"<DG_ID>", "all"} with IDs 0 and 1 becomes {"all", "0", "1"}: the last value fills the hole,
  // then the IDs are appended. With no IDs the placeholder just disappears.
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    const auto it = std::find(values.begin(), values.end(), placeholder);
    SwapRemove(values, static_cast<size_t>(it - values.begin()));
    values.insert(values.end(), ids.begin(), ids.end());
  }
}

}  // namespace

void ReplaceExistIDs(AttrTable& table, const std::vector<std::string>& dg_ids,
                     const std::vector<std::string>& pd_ids) {
  for (auto& entry : table) {
    // Placeholders are matched as whole values, so text that merely contains one stays as it is.
    ReplacePlaceholder(entry.second, "<DG_ID>", dg_ids);
    ReplacePlaceholder(entry.second, "<PD_ID>", pd_ids);
  }
}

std::vector<std::string> RemoveExistArgs(std::vector<std::string>& candidates,
                                         const std::vector<std::string>& args) {
  // An argument typed twice removes two equal candidates if there are two. From {a, b, c, d},
  // removing a leaves {d, b, c}; arguments that match nothing are passed over.
  for (const std::string& arg : args) {
    const auto it = std::find(candidates.begin(), candidates.end(), arg);
    if (it != candidates.end())
      SwapRemove(candidates, static_cast<size_t>(it - candidates.begin()));
  }
  return candidates;
}

}  // namespace common
