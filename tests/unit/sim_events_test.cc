// The event log (window, severity, pruning) and the shipped catalogue.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sim/events/catalogue.h"
#include "sim/events/seed.h"
#include "sim/store/event_log.h"
#include "sim_model_testing.h"

namespace sim {
namespace {

// Leaves the ID unset, because Append numbers the events itself.
Event Make(uint64_t epoch, kvapi::EventSeverity severity, uint64_t type = kEvPdCreated) {
  Event e;
  e.epoch = epoch;
  e.severity = severity;
  e.type = type;
  e.keys = {{"pd_id", "1"}};
  return e;
}

// The process ID keeps parallel runs apart and `name` keeps the tests of one run apart. Leftovers
// of an earlier process with the same ID are removed first, so a test starts with an empty
// directory.
std::string TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("sim_events_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

TEST(SimEvents, WindowAndSeverity) {
  EventLog log;
  // base::Error converts to true when there is an error, so ASSERT_FALSE on a log call means that
  // it succeeded.
  ASSERT_FALSE(log.Append({Make(100, kvapi::EVS_INFO), Make(200, kvapi::EVS_WARN),
                           Make(300, kvapi::EVS_ERROR), Make(400, kvapi::EVS_CRITICAL)}));
  EXPECT_EQ(log.List(0, 1000, 0).size(), 4u);
  EXPECT_EQ(log.List(200, 300, 0).size(), 2u);  // bounds inclusive
  // The severity is a lower limit, not an exact match: WARN lets WARN, ERROR and CRITICAL through,
  // and 0 lets everything through.
  EXPECT_EQ(log.List(0, 1000, kvapi::EVS_WARN).size(), 3u);
  EXPECT_EQ(log.List(0, 1000, kvapi::EVS_CRITICAL).size(), 1u);
  EXPECT_EQ(log.List(201, 299, 0).size(), 0u);
  std::vector<Event> all = log.List(0, 1000, 0);
  // IDs start at 1 and follow the order of appending.
  EXPECT_EQ(all[0].id, 1u);
  EXPECT_EQ(all[3].id, 4u);
}

TEST(SimEvents, DeleteByDateAndCount) {
  EventLog log;
  for (uint64_t t : {100, 200, 300, 400, 500}) ASSERT_FALSE(log.Append({Make(t, kvapi::EVS_INFO)}));
  // The second argument is the number of events to keep, and -1 sets no such limit. Here 100 and
  // 200 go, and three events stay.
  ASSERT_FALSE(log.Delete(250, -1));  // older than 250 go
  EXPECT_EQ(log.events().size(), 3u);
  EXPECT_EQ(log.events().front().epoch, 300u);
  // Epoch 0 is older than every event, so the date removes nothing and only the count applies: 400
  // and 500 stay.
  ASSERT_FALSE(log.Delete(0, 2));  // keep the newest two
  ASSERT_EQ(log.events().size(), 2u);
  EXPECT_EQ(log.events().front().epoch, 400u);
  // Keeping 0 events empties the log, unlike -1.
  ASSERT_FALSE(log.Delete(0, 0));
  EXPECT_TRUE(log.events().empty());
  // IDs keep growing after a deletion.
  ASSERT_FALSE(log.Append({Make(600, kvapi::EVS_INFO)}));
  // Five IDs were given out before, so the next is 6 although the log was empty.
  EXPECT_EQ(log.events().front().id, 6u);
}

TEST(SimEvents, PersistsAndSkipsATornLine) {
  std::string dir = TempDir("persist");
  std::string path = dir + "/events.jsonl";
  {
    // The inner scope ends this log before the file is changed behind its back. Loading comes
    // first and must succeed although the file does not exist yet.
    EventLog log(path);
    ASSERT_FALSE(log.Load());
    ASSERT_FALSE(log.Append({Make(100, kvapi::EVS_INFO), Make(200, kvapi::EVS_ERROR)}));
  }
  {
    std::ofstream out(path, std::ios::app);
    // Written without a newline, as an interrupted write would leave it.
    out << R"({"id":3,"epo)";  // a crash in the middle of a line
  }
  EventLog log(path);
  ASSERT_FALSE(log.Load());
  // Only the two whole lines count; the torn one is dropped without making Load fail.
  ASSERT_EQ(log.events().size(), 2u);
  EXPECT_EQ(log.events()[1].severity, kvapi::EVS_ERROR);
  EXPECT_EQ(log.events()[1].keys.at("pd_id"), "1");
  ASSERT_FALSE(log.Append({Make(300, kvapi::EVS_INFO)}));
  // The torn line's 3 was never taken as used, so the next event gets it.
  EXPECT_EQ(log.events().back().id, 3u);
  std::filesystem::remove_all(dir);
}

// A number a line cannot hold is an error naming the file and line, not an
// integer made up by a conversion.
TEST(SimEvents, NumbersOutOfRangeNameFileAndLine) {
  const std::string good =
      R"({"id":1,"epoch":100,"severity":10,"message_version":1,"event_type":1001,"event_keys":{}})";
  // The second case fits in 64 bits but is refused all the same, since adding 1 for the next ID
  // would wrap to 0. Severity 4294967296 is 2^32, which a plain cast to 32 bits would turn into 0.
  // The messages are leading parts of the full text, so a case may leave out its end.
  struct Case {
    std::string line, message;
  } cases[] = {
      {R"({"id":1e54,"epoch":100,"severity":10,"message_version":1,"event_type":1001,"event_keys":{}})",
       "\"id\" must be an integer from 0 to 18446744073709551615, not 1e+54"},
      {R"({"id":18446744073709551615,"epoch":100,"severity":10,"message_version":1,"event_type":1001,"event_keys":{}})",
       "\"id\" 18446744073709551615 leaves no ID for the events after it"},
      {R"({"id":2,"epoch":-1e30,"severity":10,"message_version":1,"event_type":1001,"event_keys":{}})",
       "\"epoch\" must be an integer"},
      {R"({"id":2,"epoch":1.5,"severity":10,"message_version":1,"event_type":1001,"event_keys":{}})",
       "\"epoch\" must be an integer"},
      {R"({"id":2,"epoch":5,"severity":4294967296,"message_version":1,"event_type":1001,"event_keys":{}})",
       "\"severity\" must be an integer from -2147483648 to 2147483647"},
      {R"({"id":2,"epoch":5,"severity":10,"message_version":1,"event_type":-1,"event_keys":{}})",
       "\"event_type\" must be an integer from 0"},
      {R"({"id":2,"epoch":5,"severity":10,"message_version":"1","event_type":1,"event_keys":{}})",
       "\"message_version\" must be an integer"},
  };
  std::string dir = TempDir("numbers");
  std::string path = dir + "/events.jsonl";
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of the statement, so the lines are on disk before
    // Load reads them. Truncating drops the previous case.
    std::ofstream(path, std::ios::trunc) << good << "\n" << c.line << "\n";
    EventLog log(path);
    base::Error e = log.Load();
    ASSERT_TRUE(e) << c.line;
    EXPECT_NE(e.Message().find(path + " line 2: " + c.message), std::string::npos) << e.Message();
  }
  // Integral values written as floats are taken.
  std::ofstream(path, std::ios::trunc)
      << R"({"id":7.0,"epoch":1e3,"severity":10,"message_version":1,"event_type":1001,"event_keys":{}})"
      << "\n";
  EventLog log(path);
  ASSERT_FALSE(log.Load());
  ASSERT_EQ(log.events().size(), 1u);
  // 1e3 is a float in JSON but has an integral value, so it loads as 1000.
  EXPECT_EQ(log.events()[0].epoch, 1000u);
  std::filesystem::remove_all(dir);
}

TEST(SimEvents, SeededEventsCoverTheCatalogue) {
  // A fixed time instead of the real clock keeps the generated events the same on every run.
  constexpr int64_t kNow = 1760000000;
  std::vector<Event> events = SyntheticEvents(5000, kNow);
  ASSERT_EQ(events.size(), 5000u);
  // Type and message version together, because a type can have several message texts and each must
  // appear.
  std::set<std::pair<uint64_t, uint64_t>> kinds;
  std::set<int> severities;
  for (const Event& e : events) {
    kinds.insert({e.type, e.message_version});
    severities.insert(e.severity);
    // Seeded events lie in the 30 days up to kNow: 30 * 24 * 3600 = 2592000 s.
    EXPECT_GE(e.epoch, static_cast<uint64_t>(kNow - int64_t{30} * 24 * 3600));
    EXPECT_LE(e.epoch, static_cast<uint64_t>(kNow));
    // Every placeholder of its template has a value.
    if (const EventType* t = FindEventType(e.type)) {
      // FillTemplate leaves a placeholder without a key as it stands, so a remaining "${" shows
      // that the seed forgot a key. Types the catalogue does not know have no template and are
      // skipped.
      EXPECT_EQ(FillTemplate(t->messages.at(e.message_version), e.keys).find("${"),
                std::string::npos)
          << e.type;
    }
  }
  // The opposite direction: no catalogue entry, in any version, may be missing from the seed. A
  // new entry that the generator does not produce fails here.
  for (const EventType& t : EventCatalogue()) {
    for (const auto& [version, text] : t.messages) {
      EXPECT_TRUE(kinds.count({t.code, version})) << t.code << " v" << version;
    }
  }
  // Comparing whole sets demands each of the five severities and also rejects any other value.
  EXPECT_EQ(severities, (std::set<int>{kvapi::EVS_INFO, kvapi::EVS_WARN, kvapi::EVS_ERROR,
                                       kvapi::EVS_CRITICAL, kvapi::EVS_FATAL}));
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                             [](const Event& a, const Event& b) { return a.epoch < b.epoch; }));
  // The same N gives the same events.
  std::vector<Event> again = SyntheticEvents(5000, kNow);
  // A step of 97 compares 52 of the 5000 events, spread over the whole list.
  for (size_t i = 0; i < events.size(); i += 97) {
    EXPECT_EQ(again[i].type, events[i].type);
    EXPECT_EQ(again[i].keys, events[i].keys);
    EXPECT_EQ(again[i].epoch, events[i].epoch);
  }

  // In the model: the log is the seeded events, then the start's own.
  ModelOptions options = testing::MemoryOptions();
  options.seed_events = 20000;  // above the usual cap of the log
  testing::TestModel t(options);
  ASSERT_FALSE(t.start_error);
  std::vector<Event> all = t.model->AllEvents();
  ASSERT_GT(all.size(), 20000u);
  EXPECT_EQ(all.front().id, 1u);
  // Index 19999 with ID 20000 proves that none of the seeded events was pruned and that the
  // model's own events come after them.
  EXPECT_EQ(all[19999].id, 20000u);
  EXPECT_EQ(all.back().type, static_cast<uint64_t>(kEvFreeText));
}

// The reply written straight from the log is, byte for byte, what protobuf
// writes for the same events as messages (map keys in order), with the same
// window and severity filter as List.
TEST(SimEvents, EncodedListIsTheSerializedReply) {
  EventLog log;
  std::vector<Event> events;
  Event zeros;  // every scalar 0: left out on the wire
  zeros.severity = kvapi::EVS_ALL;
  zeros.message_version = 0;
  events.push_back(zeros);
  // Large values make the encoder write long varints: UINT64_MAX takes ten bytes, 1 << 40 takes
  // six.
  Event wide = Make(UINT64_MAX, kvapi::EVS_FATAL, UINT64_MAX);
  wide.message_version = 1ULL << 40;
  // 300 characters need a length prefix of two bytes. The empty value and the empty name test how
  // map entries with default fields are written. The last literal is split because the "e" would
  // otherwise be read as another hex digit of \x9f.
  wide.keys = {{"detail", std::string(300, 'x')},
               {"empty", ""},
               {"", "no name"},
               {"utf8",
                "Gr\xc3\xbc\xc3\x9f"
                "e \xe2\x9c\x93"}};
  events.push_back(wide);
  // Epochs run from 1000 to 1199, with WARN at the odd ones. Each event has two keys, pd_id from
  // Make and dg_id, so the order of the map matters.
  for (uint64_t i = 0; i < 200; ++i) {
    Event e = Make(1000 + i, i % 2 ? kvapi::EVS_WARN : kvapi::EVS_INFO, kEvDgCreated);
    e.keys["dg_id"] = std::to_string(i % 4);
    events.push_back(e);
  }
  ASSERT_FALSE(log.Reset(events));

  // In turn these select all 202 events, 100 events, the five WARN events from 1051 to 1059, the
  // single FATAL one, and none.
  struct Case {
    uint64_t start, end;
    int severity;
  } cases[] = {{0, UINT64_MAX, 0},
               {1000, 1099, 0},
               {1050, 1060, kvapi::EVS_WARN},
               {0, UINT64_MAX, kvapi::EVS_FATAL},
               {5000, 6000, 0}};
  for (const Case& c : cases) {
    kvapi::EventListReply expected;
    for (const Event& e : log.List(c.start, c.end, c.severity)) {
      *expected.add_event_list() = ToEventInfo(e);
    }
    std::string want;
    {
      // The scope matters: the coded stream hands back its unused buffer space when destroyed, and
      // only then does `want` have its final length.
      google::protobuf::io::StringOutputStream out(&want);
      google::protobuf::io::CodedOutputStream coded(&out);
      // Without this, protobuf may write map entries in any order and the comparison of bytes
      // could fail at random.
      coded.SetSerializationDeterministic(true);
      ASSERT_TRUE(expected.SerializeToCodedStream(&coded));
    }
    // Starting with text in the string catches an encoder that clears or overwrites its output.
    std::string got = "prefix";  // appended to what is there
    log.EncodeList(c.start, c.end, c.severity, &got);
    EXPECT_EQ(got, "prefix" + want) << c.start << "-" << c.end << " severity " << c.severity;
  }
}

TEST(SimEvents, ModelEventListFiltersAndEventDeletePrunes) {
  testing::TestModel t;
  double start = t.clock.Now();
  testing::CreatePds(*t.model, 0, 3);
  // Puts 100 s between creating the drives and the failure, so that the window from start + 50 to
  // start + 200 holds only what the failure logs.
  t.clock.Advance(100);
  ASSERT_TRUE(testing::EditPd(*t.model, 1, "marker", "bad").ok());
  kvapi::EventListRequest req;
  req.set_starttime(static_cast<uint64_t>(start) + 50);
  req.set_endtime(static_cast<uint64_t>(start) + 200);
  req.set_severity(kvapi::EVS_WARN);
  kvapi::EventListReply reply;
  ASSERT_TRUE(t.model->journal().List(req, &reply).ok());
  ASSERT_EQ(reply.event_list_size(), 1);
  EXPECT_EQ(reply.event_list(0).event_type(), kEvPdFailed);
  EXPECT_EQ(reply.event_list(0).message_version(), 2u);
  EXPECT_EQ(reply.event_list(0).severity(), kvapi::EVS_ERROR);
  EXPECT_EQ(reply.event_list(0).event_keys().at("pd_id"), "1");

  kvapi::EventDeleteRequest del;
  // Epoch 0 sets no date limit, so the entry count decides alone: the newest event stays.
  del.set_epoch(0);
  del.set_entries(1);
  ASSERT_TRUE(t.model->journal().Delete(del, testing::Discard()).ok());
  EXPECT_EQ(t.model->AllEvents().size(), 1u);
  // A negative count below -1 is refused by the model instead of being taken as "no limit".
  del.set_entries(-2);
  EXPECT_EQ(t.model->journal().Delete(del, testing::Discard()).error_code(),
            grpc::StatusCode::INVALID_ARGUMENT);
}

TEST(SimEvents, EveryEmittedTypeIsInTheCatalogue) {
  testing::TestModel t;
  std::vector<int> pds = testing::CreatePds(*t.model, 0, 4);
  int dg = -1;
  testing::CreateDg(*t.model, kvapi::DGM_RAID5, {pds[0], pds[1], pds[2]}, kvapi::DGIT_DEFAULT, &dg);
  // The fourth drive becomes a global hot spare before a member fails, and time passes after each
  // step, so that later work of the model can log its events as well.
  testing::EditPd(*t.model, pds[3], "hotspare", "global");
  t.clock.Advance(100);
  testing::EditPd(*t.model, pds[0], "marker", "bad");
  t.clock.Advance(100);
  for (const Event& e : t.model->AllEvents()) {
    // Free text carries its whole message in the "detail" key, so it is checked for that instead
    // of for a catalogue template.
    if (e.type == kEvFreeText) {
      EXPECT_FALSE(e.keys.at("detail").empty());
      continue;
    }
    const EventType* type = FindEventType(e.type);
    ASSERT_NE(type, nullptr) << e.type;
    // Asserted before the lookup, because at() would throw for a version the entry does not have.
    ASSERT_TRUE(type->messages.count(e.message_version)) << e.type;
    std::string text = FillTemplate(type->messages.at(e.message_version), e.keys);
    EXPECT_EQ(text.find("${"), std::string::npos) << text;  // every placeholder has its key
  }
}

TEST(SimEvents, FillTemplate) {
  // Filling is a single pass: the "${x}" that comes in as a value is not expanded again, and an
  // unknown name stays in the text. Other tests rely on the latter to find missing keys.
  EXPECT_EQ(FillTemplate("PD${pd_id} (${guid}) ${nope}", {{"pd_id", "3"}, {"guid", "${x}"}}),
            "PD3 (${x}) ${nope}");
}

TEST(SimEvents, ShippedCatalogueMatchesTheTable) {
  // sim/l10n/en-us.json is the file installed for `kavroctl list event`.
  // __FILE__ may be relative to the build directory, where the test binary is.
  std::filesystem::path file(__FILE__);
  if (file.is_relative()) {
    // /proc/self/exe links to the running test binary, so the relative path is resolved from its
    // directory and not from the current one.
    file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / file;
  }
  // Goes up from the file through unit and tests to the source root.
  std::filesystem::path source = file.parent_path().parent_path().parent_path();
  std::ifstream in(source / "sim" / "l10n" / "en-us.json");
  ASSERT_TRUE(in) << "sim/l10n/en-us.json missing; regenerate with kavro_server --print-catalogue";
  std::stringstream ss;
  ss << in.rdbuf();
  // Compares the exact text, so a change of layout or member order needs a regenerated file too.
  EXPECT_EQ(ss.str(), CatalogueJson())
      << "regenerate with: kavro_server --print-catalogue > sim/l10n/en-us.json";
  // The form the client reads: members with code, severity and messages by version.
  nlohmann::json doc = nlohmann::json::parse(CatalogueJson());
  ASSERT_TRUE(doc.is_object());
  for (const auto& [name, entry] : doc.items()) {
    EXPECT_TRUE(entry.at("code").is_number_integer()) << name;
    EXPECT_TRUE(entry.at("severity").is_string()) << name;
    // Versions are string keys in JSON, and each entry must have at least version "1".
    EXPECT_TRUE(entry.at("messages").contains("1")) << name;
  }
}

TEST(SimEvents, EventJsonKeyedByCode) {
  kvapi::EventJsonReply reply;
  FillEventJson(&reply);
  // The map's keys are the event codes as decimal strings.
  ASSERT_TRUE(reply.eventjson_map().count("1005"));
  EXPECT_EQ(reply.eventjson_map().at("1005").severity(), "ERROR");
  EXPECT_EQ(reply.eventjson_map().at("1005").messages_size(), 2);
}

}  // namespace
}  // namespace sim
