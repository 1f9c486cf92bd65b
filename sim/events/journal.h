// The events part of the model: the event log, the events a change emits
// (pending until the change is committed, dropped when it is undone), the
// time they are stamped with, and the event methods.
#pragma once

#include <grpcpp/support/status.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "kavroapi.pb.h"
#include "sim/common/gate.h"
#include "sim/store/event_log.h"

namespace sim {

class Journal {
 public:
  using Keys = std::map<std::string, std::string>;

  explicit Journal(Gate* gate) : gate_(gate) {}

  // Takes the log kept in the file at path (read when it exists).
  base::Error Open(const std::string& path);
  // Replaces the whole log by these events (IDs from 1).
  base::Error Seed(std::vector<Event> events) { return log_.Reset(std::move(events)); }

  // The time (Unix seconds) stamped on the events emitted from now on.
  double Time() const { return time_; }
  void SetTime(double t) { time_ = t; }

  void Emit(uint64_t type, kvapi::EventSeverity severity, Keys keys, uint64_t version = 1);
  size_t Pending() const { return pending_.size(); }
  // Drops the pending events after the first keep (an undone change's).
  void DropPending(size_t keep) { pending_.resize(keep); }
  // Appends the pending events to the log.
  void Flush();

  std::vector<Event> All() const { return {log_.events().begin(), log_.events().end()}; }

  // The KavroAPI methods it answers, with the protocol's signature (bound
  // directly by the service). List answers the same events as ListEncoded,
  // which writes the encoded EventListReply straight from the log: what the
  // service sends.
  grpc::Status List(const kvapi::EventListRequest& req, kvapi::EventListReply* reply);
  grpc::Status ListEncoded(const kvapi::EventListRequest& req, std::string* reply);
  grpc::Status Delete(const kvapi::EventDeleteRequest& req, kvapi::Void*);
  grpc::Status Json(const kvapi::EventJsonRequest&, kvapi::EventJsonReply* reply);

 private:
  Gate* gate_;
  EventLog log_;
  std::vector<Event> pending_;
  double time_ = 0;
};

}  // namespace sim
