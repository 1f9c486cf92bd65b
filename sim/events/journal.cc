/*
 * Buffers events in memory as they are emitted and moves them to the event log in one batch on
 * Flush, in emission order. Listing and deletion work on the log alone, so a pending event does
 * not show there until it is flushed. Both run inside the gate's Read, while Emit and Flush do not
 * enter the gate themselves.
 */
#include "sim/events/journal.h"

#include <cstdio>

#include "sim/common/status.h"
#include "sim/events/catalogue.h"

namespace sim {

base::Error Journal::Open(const std::string& path) {
  log_ = EventLog(path);
  return log_.Load();
}

void Journal::Emit(uint64_t type, kvapi::EventSeverity severity, Keys keys, uint64_t version) {
  Event e;
  e.epoch = static_cast<uint64_t>(time_);
  e.severity = severity;
  e.message_version = version;
  e.type = type;
  e.keys = std::move(keys);
  pending_.push_back(std::move(e));
}

void Journal::Flush() {
  std::vector<Event> events;
  // The swap leaves pending_ empty whatever Append returns, so a later Flush cannot append the
  // same event twice.
  events.swap(pending_);
  if (auto e = log_.Append(std::move(events))) {
    std::fprintf(stderr, "kavro_server: event log: %s\n", e.Message().c_str());
  }
}

grpc::Status Journal::List(const kvapi::EventListRequest& req, kvapi::EventListReply* reply) {
  std::string encoded;
  grpc::Status s = ListEncoded(req, &encoded);
  if (s.ok() && !reply->ParseFromString(encoded)) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "cannot decode the event list");
  }
  return s;
}

grpc::Status Journal::ListEncoded(const kvapi::EventListRequest& req, std::string* reply) {
  return gate_->Read([&] {
    // An end time of 0 means no upper limit.
    uint64_t end = req.endtime() == 0 ? UINT64_MAX : req.endtime();
    log_.EncodeList(req.starttime(), end, static_cast<int>(req.severity()), reply);
    return grpc::Status::OK;
  });
}

grpc::Status Journal::Delete(const kvapi::EventDeleteRequest& req, kvapi::Void*) {
  if (req.epoch() < 0) return Invalid("epoch must be 0 (no date limit) or a Unix time");
  if (req.entries() < -1) {
    return Invalid("entries must be -1 (no count limit) or the number of events to keep");
  }
  return gate_->Read([&] {
    // With neither limit given there is nothing to remove, so the log is not rewritten.
    if (req.epoch() == 0 && req.entries() == -1) return grpc::Status::OK;
    if (auto e = log_.Delete(req.epoch(), req.entries())) {
      return grpc::Status(grpc::StatusCode::INTERNAL,
                          "cannot rewrite the event log: " + e.Message());
    }
    return grpc::Status::OK;
  });
}

grpc::Status Journal::Json(const kvapi::EventJsonRequest&, kvapi::EventJsonReply* reply) {
  FillEventJson(reply);
  return grpc::Status::OK;
}

}  // namespace sim
