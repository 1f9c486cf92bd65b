/*
 * Turns the JSON that kavroctl prints into typed records. ReadEnvelope parses the text and
 * separates the error code and message from the Result; the other Read functions each take such a
 * Result and fill their records through Fields, with ReadList repeating this for arrays.
 * CountEvents goes another way and counts while the parser runs, so a long event log is never held
 * as a tree. Failures come back as errors that say what was being read, and no partly filled
 * record is returned.
 */
#include "monitor/records.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace monitor {
namespace {

using Json = nlohmann::json;

// Reads the keys of one JSON object; the first missing key or wrong type is
// remembered and every later read returns a default, so a reader fills its
// record and checks once at the end.
class Fields {
 public:
  // Keeps a reference to obj, which must outlive the reader. For anything but an object the error
  // is set here, and Find then returns before it touches obj_.
  Fields(const Json& obj, std::string what) : obj_(obj), what_(std::move(what)) {
    if (!obj_.is_object()) Fail(what_ + " is not a JSON object");
  }

  std::string Str(const char* key) {
    const Json* v = Find(key, "a string", &Json::is_string);
    return v ? v->get<std::string>() : std::string();
  }
  bool Bool(const char* key) {
    const Json* v = Find(key, "a boolean", &Json::is_boolean);
    return v && v->get<bool>();
  }
  // The parser stores whole numbers without a minus sign as unsigned, so 5 passes while -5 and 5.0
  // are of the wrong type.
  uint64_t Unsigned(const char* key) {
    const Json* v = Find(key, "an unsigned integer", &Json::is_number_unsigned);
    return v ? v->get<uint64_t>() : 0;
  }
  template <class Int>
  Int Signed(const char* key) {
    const Json* v = Find(key, "an integer", &Json::is_number_integer);
    if (!v) return 0;
    // The library keeps non-negative and negative integers in different types, so each branch
    // needs to test only one end of the range. For uint32_t, 4294967295 passes, 4294967296 fails
    // here and -1 fails in the other branch.
    if (v->is_number_unsigned()) {
      const auto u = v->get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(u);
    } else {
      const auto s = v->get<int64_t>();
      if (s >= std::numeric_limits<Int>::min()) return static_cast<Int>(s);
    }
    Fail(what_ + ": \"" + key + "\" is out of range");
    return 0;
  }
  // An array, or null read as an empty one (the schemas' "null when none").
  const Json& List(const char* key) {
    // Static, because the function returns a reference that must stay valid after it ends.
    static const Json kEmpty = Json::array();
    const Json* v =
        Find(key, "an array", [](const Json& j) { return j.is_array() || j.is_null(); });
    return v && v->is_array() ? *v : kEmpty;
  }
  // After a failure this gives a null value, not an empty object, so check Error() before reading
  // from the result.
  const Json& Object(const char* key) {
    static const Json kNull;
    const Json* v = Find(key, "an object", &Json::is_object);
    return v ? *v : kNull;
  }

  const base::Error& Error() const { return error_; }

 private:
  template <class Check>
  const Json* Find(const char* key, const char* kind, Check check) {
    // Once an error is set no key is looked up any more; this is what makes every later read
    // return its default.
    if (error_) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end()) {
      Fail(what_ + ": \"" + key + "\" is missing");
      return nullptr;
    }
    // std::invoke accepts both the member functions of Json and the lambda that List passes.
    if (!std::invoke(check, *it)) {
      Fail(what_ + ": \"" + key + "\" is not " + kind);
      return nullptr;
    }
    return &*it;
  }
  void Fail(std::string message) {
    // Later failures are dropped, so the message names the first problem in reading order.
    if (!error_) error_ = base::Error::Plain(std::move(message));
  }

  const Json& obj_;
  std::string what_;
  base::Error error_;
};

// Reads every element of a Result array with read; the first error wins.
template <class Record, class ReadOne>
base::Result<std::vector<Record>> ReadList(const Json& result, const char* what, ReadOne read) {
  if (!result.is_array()) return base::Error::Plain(std::string(what) + " is not a JSON array");
  std::vector<Record> out;
  out.reserve(result.size());
  // One bad element fails the whole list, since a shortened list would look like drives that have
  // vanished.
  for (const Json& item : result) {
    Fields f(item, what);
    // The record is appended before the check; if a field failed, it is thrown away together with
    // the list.
    out.push_back(read(f));
    if (f.Error()) return f.Error();
  }
  return out;
}

// Counts Severity values of the objects in the Result array, and reads
// ErrorCode and ErrorMessage, as the parser goes.
class SeverityCounter : public nlohmann::json_sax<Json> {
 public:
  // The tally belongs to the caller, is written to during the parse and must outlive the counter.
  explicit SeverityCounter(EventTally& tally) : tally_(tally) {}

  bool null() override { return Value(); }
  bool boolean(bool /*val*/) override { return Value(); }
  bool number_integer(number_integer_t /*val*/) override { return Value(); }
  bool number_unsigned(number_unsigned_t val) override {
    // A code that is negative or above 32 bits is not taken and leaves saw_code_ false, so
    // CountEvents refuses the record.
    if (depth_ == 1 && key_ == "ErrorCode" && val <= std::numeric_limits<uint32_t>::max()) {
      tally_.envelope.error_code = static_cast<uint32_t>(val);
      saw_code_ = true;
    }
    return Value();
  }
  bool number_float(number_float_t /*val*/, const string_t& /*s*/) override { return Value(); }
  bool string(string_t& val) override {
    if (depth_ == 1 && key_ == "ErrorMessage") tally_.envelope.error_message = val;
    // Depth 3 inside Result is a field of an event itself. A "Severity" in an object nested in the
    // event sits at depth 4 or more and is not counted.
    if (depth_ == 3 && in_result_ && key_ == "Severity") ++tally_.counts[val];
    return Value();
  }
  bool binary(binary_t& /*val*/) override { return Value(); }
  bool start_object(std::size_t /*elements*/) override { return Open(); }
  bool key(string_t& val) override {
    // Keys at other depths are ignored, so a nested object cannot overwrite the key its parent was
    // read under.
    if (depth_ == 1 || depth_ == 3) key_ = val;
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t /*elements*/) override {
    // Tested before Open raises the depth, because the key "Result" was read at depth 1. A null
    // Result starts no array and leaves the counts empty.
    if (depth_ == 1 && key_ == "Result") in_result_ = true;
    return Open();
  }
  bool end_array() override {
    // Runs before Close, while the depth is still that of the array's inside. Arrays within an
    // event end at a greater depth and leave the mark alone.
    if (depth_ == 2) in_result_ = false;
    return Close();
  }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& e) override {
    // Keeps the text for CountEvents; returning false ends the parse.
    error_ = "invalid JSON at byte " + std::to_string(position) + ": " + e.what();
    return false;
  }

  const std::string& Error() const { return error_; }
  bool SawCode() const { return saw_code_; }

 private:
  // Returning true tells the parser to go on; values of no interest are just passed over.
  bool Value() { return true; }
  bool Open() {
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  EventTally& tally_;
  // Number of objects and arrays now open: 1 within the record, 2 within its Result array, 3
  // within one event.
  int depth_ = 0;
  bool in_result_ = false;
  bool saw_code_ = false;
  std::string key_;
  std::string error_;
};

}  // namespace

base::Result<Envelope> ReadEnvelope(std::string_view text) {
  // With exceptions off, text that is not JSON gives a discarded value, which the next line turns
  // into an error.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::Error::Plain("kavroctl printed no JSON record");
  Fields f(doc, "the record");
  Envelope out;
  const uint64_t code = f.Unsigned("ErrorCode");
  out.error_message = f.Str("ErrorMessage");
  if (f.Error()) return f.Error();
  if (code > std::numeric_limits<uint32_t>::max()) {
    return base::Error::Plain("the record: \"ErrorCode\" is out of range");
  }
  // The key must be there, but its value may be of any type, null included; the reader of the
  // Result judges that.
  if (!doc.contains("Result")) return base::Error::Plain("the record: \"Result\" is missing");
  out.error_code = static_cast<uint32_t>(code);
  // Moves the tree out instead of copying it. Nothing reads doc or f after this point.
  out.result = std::move(doc["Result"]);
  return out;
}

bool DaemonNotAnswering(const Envelope& envelope) {
  // Both the code and the text must match; the same code with another message is not taken for a
  // daemon that is down. The text may stand anywhere in the message.
  return envelope.error_code == base::kCodeFailedPrecondition &&
         envelope.error_message.find("KAVRO service is not running") != std::string::npos;
}

base::Result<std::vector<PhysicalDrive>> ReadPhysicalDrives(const nlohmann::json& result) {
  return ReadList<PhysicalDrive>(result, "a physical drive", [](Fields& f) {
    PhysicalDrive pd;
    pd.pd_id = f.Signed<uint32_t>("PdId");
    pd.dg_id = f.Str("DgId");
    pd.devpath = f.Str("Devpath");
    pd.guid = f.Str("Guid");
    pd.model = f.Str("Model");
    pd.capacity = f.Unsigned("Capacity");
    pd.slot_id = f.Str("SlotId");
    pd.state = f.Str("State");
    pd.progress = f.Str("Progress");
    pd.status = f.Str("Status");
    pd.numa = f.Str("Numa");
    return pd;
  });
}

base::Result<std::vector<DriveGroup>> ReadDriveGroups(const nlohmann::json& result) {
  return ReadList<DriveGroup>(result, "a drive group", [](Fields& f) {
    DriveGroup dg;
    dg.dg_id = f.Signed<int32_t>("DgId");
    dg.mode = f.Str("Mode");
    dg.vd_num = f.Signed<int32_t>("VdNum");
    dg.capacity = f.Unsigned("Capacity");
    dg.free = f.Unsigned("Free");
    dg.used = f.Unsigned("Used");
    dg.state = f.Str("State");
    dg.progress = f.Str("Progress");
    dg.status = f.Str("Status");
    return dg;
  });
}

base::Result<std::vector<VirtualDrive>> ReadVirtualDrives(const nlohmann::json& result) {
  return ReadList<VirtualDrive>(result, "a virtual drive", [](Fields& f) {
    VirtualDrive vd;
    vd.vd_id = f.Signed<int32_t>("VdId");
    vd.dg_id = f.Signed<int32_t>("DgId");
    vd.size = f.Unsigned("Size");
    vd.dev_path = f.Str("DevPath");
    vd.exported = f.Bool("Exported");
    return vd;
  });
}

base::Result<ConsistencyCheck> ReadConsistencyCheck(const nlohmann::json& result) {
  Fields top(result, "the consistency check");
  const Json& task = top.Object("CurrentTask");
  // Needed before the task is used: after a failure it is null, and the error would then blame the
  // task's type instead of the key in CurrentTask's place.
  if (top.Error()) return top.Error();
  Fields f(task, "the current check task");
  ConsistencyCheck out;
  out.running = f.Bool("Running");
  out.end_epoch = f.Signed<int64_t>("EndEpoch");
  // Refers into result, which outlives this call. A null list reads as no sub-tasks.
  const Json& subs = f.List("SubTasks");
  if (f.Error()) return f.Error();
  auto sub_tasks = ReadList<CheckSubTask>(subs, "a check sub-task", [](Fields& s) {
    CheckSubTask sub;
    sub.dg_id = s.Signed<uint32_t>("DgId");
    sub.cur_pos = s.Unsigned("CurPos");
    sub.end_pos = s.Unsigned("EndPos");
    sub.started_epoch = s.Signed<int64_t>("StartedEpoch");
    sub.end_epoch = s.Signed<int64_t>("EndEpoch");
    sub.aborted = s.Bool("Aborted");
    return sub;
  });
  if (!sub_tasks.Ok()) return sub_tasks.Err();
  out.sub_tasks = std::move(*sub_tasks);
  return out;
}

base::Result<std::vector<Event>> ReadEvents(const nlohmann::json& result) {
  return ReadList<Event>(result, "an event", [](Fields& f) {
    Event e;
    e.id = f.Unsigned("Id");
    e.epoch = f.Unsigned("Epoch");
    e.severity = f.Str("Severity");
    e.message_version = f.Unsigned("MessageVersion");
    e.event_type = f.Unsigned("EventType");
    e.message = f.Str("Message");
    return e;
  });
}

// Reads the digits at the start and ignores what follows, such as a unit: "42 %" gives 42. Text
// that starts with a sign, a space or a letter gives no value.
std::optional<double> LeadingNumber(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  double value = 0;
  // Only the counted digits are handed over, so "12e3" gives 12 and not 12000. A number too large
  // for a double is reported through ec and gives no value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
  if (ec != std::errc() || end != text.data() + digits || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

base::Result<std::optional<DriveHealth>> ReadDriveHealth(const nlohmann::json& result) {
  Fields top(result, "a physical drive");
  DriveHealth out;
  out.pd_id = top.Signed<int32_t>("PdId");
  // Looked up by hand, because null has a meaning of its own here that Fields would report as a
  // wrong type. The contains test must come first: on a const object, [] requires the key to
  // exist.
  const Json* rows =
      result.is_object() && result.contains("SMARTLog") ? &result["SMARTLog"] : nullptr;
  if (top.Error()) return top.Error();
  if (!rows) return base::Error::Plain("a physical drive: \"SMARTLog\" is missing");
  // A null log is a success without a value, so the caller can tell a drive without SMART data
  // from a failed read.
  if (rows->is_null()) return std::optional<DriveHealth>();
  if (!rows->is_array())
    return base::Error::Plain("a physical drive: \"SMARTLog\" is not an array");

  // std::less<> lets the lookup below take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  for (const Json& row : *rows) {
    Fields f(row, "a SMART log row");
    std::string label = f.Str("k");
    std::string value = f.Str("v");
    if (f.Error()) return f.Error();
    // emplace keeps the first row when a label occurs twice.
    values.emplace(std::move(label), std::move(value));
  }
  base::Error error;
  // Works like Fields: the first error stays, and later calls return 0 without looking. The fields
  // can thus be filled in one run, with a single check at the end.
  auto number = [&](std::string_view label) -> double {
    if (error) return 0;
    auto it = values.find(label);
    if (it == values.end()) {
      error = base::Error::Plain("the SMART log has no \"" + std::string(label) + "\" row");
      return 0;
    }
    auto n = LeadingNumber(it->second);
    if (!n) {
      error = base::Error::Plain("the SMART log's \"" + std::string(label) +
                                 "\" is not a number: \"" + it->second + "\"");
      return 0;
    }
    return *n;
  };
  // The 8-, 16- and 32-bit fields of the log are read as integers.
  auto small = [&](std::string_view label) {
    const double n = number(label);
    // The limit is 4294967295 for each of these fields; one above it fails the whole drive.
    if (!error && n > static_cast<double>(std::numeric_limits<uint32_t>::max())) {
      error = base::Error::Plain("the SMART log's \"" + std::string(label) + "\" is out of range");
    }
    return static_cast<uint64_t>(n);
  };
  // The labels must equal the rows' "k" texts exactly. Every row named from here on is required,
  // and extra rows are ignored.
  out.critical_warning = static_cast<uint32_t>(small("Critical Warning"));
  out.temperature_celsius = small("Composite Temperature");
  out.available_spare_percent = small("Available Spare");
  out.spare_threshold_percent = small("Available Spare Threshold");
  out.percentage_used = small("Percentage Used");
  // The large counters skip the 32-bit limit and are read as doubles: exact up to 2^53, rounded
  // above that.
  out.data_units_read = number("Data Units Read");
  out.data_units_written = number("Data Units Written");
  out.host_read_commands = number("Host Read Commands");
  out.host_write_commands = number("Host Write Commands");
  out.controller_busy_minutes = number("Controller Busy Time");
  out.power_cycles = number("Power Cycles");
  out.power_on_hours = number("Power On Hours");
  out.media_errors = number("Media and Data Integrity Errors");
  out.error_log_entries = number("Number of Error Information Log Entries");
  out.warning_temperature_minutes = small("Warning Composite Temperature Time");
  out.critical_temperature_minutes = small("Critical Composite Temperature Time");
  if (error) return error;
  return std::optional<DriveHealth>(out);
}

base::Result<EventTally> CountEvents(std::string_view text) {
  EventTally tally;
  SeverityCounter counter(tally);
  // The tally fills up during the parse. If the text breaks off midway, the counts so far are
  // dropped and only the error is returned.
  if (!Json::sax_parse(text, &counter)) {
    return base::Error::Plain(counter.Error().empty() ? "invalid JSON" : counter.Error());
  }
  if (!counter.SawCode()) return base::Error::Plain("the record: \"ErrorCode\" is missing");
  return tally;
}

}  // namespace monitor
