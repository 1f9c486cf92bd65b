// The event methods.
#include "sim/events_catalogue.h"
#include "sim/model.h"
#include "sim/model_status.h"

namespace sim {

// Answers event queries and deletions from events_, taking mu_ and then calling Tick() before the
// log is touched; EventJson does neither and leaves the reply to FillEventJson.
grpc::Status Model::EventList(const kvapi::EventListRequest& req, kvapi::EventListReply* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  // An end time of 0 means no upper limit, so it becomes the largest 64-bit value.
  uint64_t end = req.endtime() == 0 ? UINT64_MAX : req.endtime();
  for (const Event& e : events_.List(req.starttime(), end, static_cast<int>(req.severity()))) {
    *reply->add_event_list() = ToEventInfo(e);
  }
  return grpc::Status::OK;
}

grpc::Status Model::EventDelete(const kvapi::EventDeleteRequest& req) {
  if (req.epoch() < 0) return Invalid("epoch must be 0 (no date limit) or a Unix time");
  if (req.entries() < -1) {
    return Invalid("entries must be -1 (no count limit) or the number of events to keep");
  }
  std::lock_guard<std::mutex> lock(mu_);
  Tick();
  // With epoch 0 and entries -1 neither limit is set, so the log is left as it is.
  if (req.epoch() == 0 && req.entries() == -1) return grpc::Status::OK;
  if (auto e = events_.Delete(req.epoch(), req.entries())) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "cannot rewrite the event log: " + e.Message());
  }
  return grpc::Status::OK;
}

grpc::Status Model::EventJson(kvapi::EventJsonReply* reply) {
  FillEventJson(reply);
  return grpc::Status::OK;
}

}  // namespace sim
