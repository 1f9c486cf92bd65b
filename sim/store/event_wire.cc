// EventLog::EncodeList: the EventList reply written straight from the log, in
// protobuf's wire format, without building a message per event. Zero scalars
// are left out as proto3 does; map entries are written in key order.
//
// Kept because it is needed: bench/sim_event_reply.cc (best of 3, same reply
// bytes, on a loaded 2-core machine) measured 1,000,000 events at 0.8 s
// encoded here against 4.0 s built as EventInfo messages and serialised, and
// 100,000 at 17 ms against 686 ms; run apart, the message path peaked at
// 860 MB against 436 MB for 1,000,000 events.
#include <google/protobuf/io/coded_stream.h>

#include "sim/store/event_log.h"

namespace sim {
namespace {

using google::protobuf::io::CodedOutputStream;

constexpr uint8_t kVarint = 0;
constexpr uint8_t kLengthDelimited = 2;

constexpr uint8_t Tag(int field, uint8_t wire_type) {
  return static_cast<uint8_t>((field << 3) | wire_type);
}

// Every tag used here fits in one byte.
static_assert(kvapi::EventInfo::kEventKeysFieldNumber < 16);
static_assert(kvapi::EventListReply::kEventListFieldNumber < 16);

size_t VarintSize(uint64_t v) { return CodedOutputStream::VarintSize64(v); }

// An enum travels as a sign-extended 64-bit varint.
uint64_t EnumValue(kvapi::EventSeverity s) {
  return static_cast<uint64_t>(static_cast<int64_t>(s));
}

size_t ScalarSize(uint64_t v) { return v == 0 ? 0 : 1 + VarintSize(v); }

size_t StringSize(const std::string& s) { return 1 + VarintSize(s.size()) + s.size(); }

size_t EntrySize(const std::string& key, const std::string& value) {
  return StringSize(key) + StringSize(value);
}

size_t InfoSize(const Event& e) {
  size_t n = ScalarSize(e.id) + ScalarSize(e.epoch) + ScalarSize(EnumValue(e.severity)) +
             ScalarSize(e.message_version) + ScalarSize(e.type);
  for (const auto& [key, value] : e.keys) {
    size_t entry = EntrySize(key, value);
    n += 1 + VarintSize(entry) + entry;
  }
  return n;
}

char* PutVarint(char* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

char* PutScalar(char* p, int field, uint64_t v) {
  if (v == 0) return p;
  *p++ = static_cast<char>(Tag(field, kVarint));
  return PutVarint(p, v);
}

char* PutString(char* p, int field, const std::string& s) {
  *p++ = static_cast<char>(Tag(field, kLengthDelimited));
  p = PutVarint(p, s.size());
  s.copy(p, s.size());
  return p + s.size();
}

char* PutEvent(char* p, const Event& e, size_t size) {
  using Info = kvapi::EventInfo;
  *p++ = static_cast<char>(Tag(kvapi::EventListReply::kEventListFieldNumber, kLengthDelimited));
  p = PutVarint(p, size);
  p = PutScalar(p, Info::kIdFieldNumber, e.id);
  p = PutScalar(p, Info::kEpochFieldNumber, e.epoch);
  p = PutScalar(p, Info::kSeverityFieldNumber, EnumValue(e.severity));
  p = PutScalar(p, Info::kMessageVersionFieldNumber, e.message_version);
  p = PutScalar(p, Info::kEventTypeFieldNumber, e.type);
  for (const auto& [key, value] : e.keys) {
    *p++ = static_cast<char>(Tag(Info::kEventKeysFieldNumber, kLengthDelimited));
    p = PutVarint(p, EntrySize(key, value));
    p = PutString(p, 1, key);
    p = PutString(p, 2, value);
  }
  return p;
}

}  // namespace

void EventLog::EncodeList(uint64_t start, uint64_t end, int min_severity, std::string* out) const {
  auto wanted = [&](const Event& e) {
    return e.epoch >= start && e.epoch <= end && static_cast<int>(e.severity) >= min_severity;
  };
  // Measured first, so the reply is allocated once at its final size.
  size_t total = 0;
  for (const Event& e : events_) {
    if (!wanted(e)) continue;
    size_t size = InfoSize(e);
    total += 1 + VarintSize(size) + size;
  }
  const size_t at = out->size();
  out->resize(at + total);
  char* p = out->data() + at;
  for (const Event& e : events_) {
    if (wanted(e)) p = PutEvent(p, e, InfoSize(e));
  }
}

}  // namespace sim
