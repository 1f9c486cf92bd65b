/*
 * Turns fault rules into a map keyed by method name and applies them to calls. Add parses and
 * stores a rule; Before then picks the delay and the outcome for a call, and ReplyText supplies a
 * substitute reply when Before has returned nothing. The rules are read without a lock, so they
 * must all be added before calls are served. mu_ guards only delays_ended_, through which
 * EndDelays wakes the calls waiting in Sleep.
 */
#include "sim/service/faults.h"

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <type_traits>

#include "base/parse_int.h"
#include "kavroapi.pb.h"

namespace sim {
namespace {

constexpr const char* kForms =
    "expected Method=CODE:MESSAGE, Method=delay:MS, Method=crash or Method=reply:TEXT";

const google::protobuf::MethodDescriptor* FindMethod(const std::string& name) {
  // Any message of the protocol file leads to its descriptor, and from there to the service;
  // PingRequest is just the way in.
  const auto* service = kvapi::PingRequest::descriptor()->file()->FindServiceByName("KavroAPI");
  return service != nullptr ? service->FindMethodByName(name) : nullptr;
}

bool KnownMethod(const std::string& name) { return name == "*" || FindMethod(name) != nullptr; }

// Whether text parses as the method's reply message.
bool IsReplyText(const std::string& method, const std::string& text) {
  // FindMethod's result is used unchecked, so method must be a known name and not "*"; Add rules
  // out both first. The factory keeps the prototype, while the copy from New belongs to the
  // caller.
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(
          FindMethod(method)->output_type());
  std::unique_ptr<google::protobuf::Message> reply(prototype->New());
  return google::protobuf::TextFormat::ParseFromString(text, reply.get());
}

}  // namespace

base::Error Faults::Add(const std::string& rule) {
  auto bad = [&](const std::string& why) {
    return base::Error::Plain("bad fault rule \"" + rule + "\": " + why);
  };
  // Only the first '=' splits, so a message may hold more: "Ping=14:a=b" gives method "Ping" and
  // action "14:a=b". Nothing is stored until the whole rule has parsed, so a refused rule leaves
  // rules_ as it was.
  size_t eq = rule.find('=');
  if (eq == std::string::npos) return bad(kForms);
  std::string method = rule.substr(0, eq);
  std::string_view action = std::string_view(rule).substr(eq + 1);
  if (method.empty()) return bad("no method name; " + std::string(kForms));
  if (!KnownMethod(method)) return bad("unknown method \"" + method + "\"");

  Rule parsed;
  if (action == "crash") {
    parsed.crash = true;
  } else if (action.starts_with("reply:")) {
    if (method == "*") return bad("a reply is given for one method, not for \"*\"");
    std::string text(action.substr(6));
    if (!IsReplyText(method, text)) {
      return bad("the reply is not a " + FindMethod(method)->output_type()->name() +
                 " in protobuf text format");
    }
    parsed.reply_text = std::move(text);
  } else if (action.starts_with("delay:")) {
    // 31 bits keep the value within a positive int.
    auto ms = base::ParseUint(action.substr(6), 31);
    if (!ms.Ok()) return bad("delay needs milliseconds as a decimal number from 0 to 2147483647");
    parsed.delay_ms = static_cast<int>(*ms);
  } else {
    size_t colon = action.find(':');
    // A leading sign is let through here so that "-1:x" gets the message about the number's range,
    // not the general list of forms.
    if (colon == std::string_view::npos || colon == 0 ||
        !(std::isdigit(static_cast<unsigned char>(action[0])) || action[0] == '-' ||
          action[0] == '+')) {
      return bad(kForms);
    }
    auto parsed_code = base::ParseUint(action.substr(0, colon), 32);
    if (!parsed_code.Ok()) return bad("status code must be a decimal number from 0 to 4294967295");
    const auto code = static_cast<uint32_t>(*parsed_code);
    // An OK status carries no message on the wire; keep none here either.
    parsed.status = Answer{code, code == 0 ? std::string() : std::string(action.substr(colon + 1))};
  }

  // A delay combines with an outcome; an outcome (status or crash) replaces
  // the earlier one.
  Rule& r = rules_[method];
  // This tests whether a delay was given, not its value, so "delay:0" counts. An outcome rule
  // assigns all three fields, which clears the earlier outcome: "delay:50", "crash", then "5:x"
  // leave a delay of 50 and status 5.
  if (parsed.delay_ms) {
    r.delay_ms = parsed.delay_ms;
  } else {
    r.crash = parsed.crash;
    r.status = parsed.status;
    r.reply_text = parsed.reply_text;
  }
  return {};
}

std::optional<grpc::Status> Faults::Before(const std::string& method) const {
  const Rule* own = nullptr;
  const Rule* any = nullptr;
  if (auto it = rules_.find(method); it != rules_.end()) own = &it->second;
  if (auto it = rules_.find("*"); it != rules_.end()) any = &it->second;
  if (own == nullptr && any == nullptr) return std::nullopt;

  std::optional<int> delay;
  // A method's own delay of 0 also wins, and so exempts it from the delay of "*".
  if (own && own->delay_ms) {
    delay = own->delay_ms;
  } else if (any) {
    delay = any->delay_ms;
  }
  // A delay cut short answers at once, so a crash or status set for the same call is not applied.
  if (delay && *delay > 0 && !Sleep(*delay)) {
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the simulator is shutting down");
  }

  // Must come before the choice below: a rule with only a reply has neither crash nor status, and
  // the outcome of "*" would take its place.
  if (own && own->reply_text) return std::nullopt;  // ReplyText answers
  const Rule* outcome = own && (own->crash || own->status) ? own : any;
  if (outcome == nullptr) return std::nullopt;
  if (outcome->crash) {
    // No clean-up: the point is that the peer sees its connections drop.
    ::_exit(kCrashExitStatus);
  }
  if (!outcome->status) return std::nullopt;
  return WireStatus(outcome->status->code, outcome->status->message);
}

void Faults::EndDelays() {
  {
    // Changing the flag under the lock keeps a sleeper from missing the wake-up between its test
    // and its wait. The flag is never reset, so later delays end at once.
    std::lock_guard<std::mutex> lock(mu_);
    delays_ended_ = true;
  }
  wake_.notify_all();
}

bool Faults::Sleep(int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  // wait_for returns the predicate's value: true when the delays were ended, false when the time
  // ran out, hence the negation.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return delays_ended_; });
}

const std::string* Faults::ReplyText(const std::string& method) const {
  auto it = rules_.find(method);
  if (it == rules_.end() || !it->second.reply_text) return nullptr;
  // Points into rules_, so it holds only while that rule is not replaced.
  return &*it->second.reply_text;
}

grpc::Status Faults::WireStatus(uint32_t code, const std::string& message) {
  if (code == 0) return grpc::Status::OK;
  if (code <= static_cast<uint32_t>(grpc::StatusCode::UNAUTHENTICATED)) {
    return grpc::Status(static_cast<grpc::StatusCode>(code), message);
  }
  // grpc::Status takes only its enumeration, whose range ends at 31; the wire
  // carries any 32-bit number. The code is its first member: copy the
  // integer's bytes there, so no out-of-range enum value is ever formed here.
  static_assert(std::is_standard_layout_v<grpc::Status>);
  // The copy below writes exactly this many bytes; a different size would spill into the next
  // member or leave part of the code unset.
  static_assert(sizeof(grpc::StatusCode) == sizeof(uint32_t));
  grpc::Status status(grpc::StatusCode::UNKNOWN, message);
  std::memcpy(static_cast<void*>(&status), &code, sizeof code);
  return status;
}

uint32_t Faults::WireCode(const grpc::Status& status) {
  uint32_t code = 0;
  // Reads the bytes rather than the enum, which may hold a number outside its range after
  // WireStatus.
  std::memcpy(&code, static_cast<const void*>(&status), sizeof code);
  return code;
}

}  // namespace sim
