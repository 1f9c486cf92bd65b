// Fault injection for tests: a method answers a given status, answers late,
// or the process drops every connection by exiting.
#pragma once

#include <grpcpp/support/status.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

namespace sim {

class Faults {
 public:
  // One rule from the command line:
  //   "Method=CODE:MESSAGE"  answer status CODE with MESSAGE
  //   "Method=delay:MS"      answer after MS milliseconds (then normally)
  //   "Method=crash"         end the process at once (connections close)
  //   "Method=reply:TEXT"    answer OK with the reply TEXT (protobuf text
  //                          format of the method's reply message), e.g. a
  //                          reply no real daemon gives; not with "*"
  // Method "*" applies to every method. Method is the short name of a service
  // method ("PhysicalDriveList"); an unknown name is refused. CODE is any
  // unsigned 32-bit number; 0 answers OK with an empty reply. A C++ grpc
  // client (1.51) receives codes up to 2147483647 unchanged; larger ones it
  // rejects as "not an integer" and sees UNKNOWN (2) with the message kept,
  // logging a parse error on its standard error. For one method
  // a delay combines with an outcome (status or crash): the delay comes
  // first; a later delay or outcome replaces the earlier one. A method's own
  // delay and outcome each win over those of "*".
  base::Error Add(const std::string& rule);

  // Called first by every handler: sleeps, exits or returns the status to answer.
  std::optional<grpc::Status> Before(const std::string& method) const;
  // Ends the delay of every call sleeping in Before, and of every later one,
  // at once: such a call answers UNAVAILABLE. For the shutdown, whose grace
  // period a call delayed for minutes would otherwise outlast.
  void EndDelays();
  // The reply a "reply:" rule gives the method instead of its handler's, once
  // Before has answered nothing; nullptr when it has none.
  const std::string* ReplyText(const std::string& method) const;

  // A status with any numeric code. Codes outside grpc::StatusCode's
  // enumerators are never held in that enum type by this code (it would be
  // undefined behaviour); they are placed in the status's storage as bytes.
  static grpc::Status WireStatus(uint32_t code, const std::string& message);
  // The numeric code of a status, read the same way.
  static uint32_t WireCode(const grpc::Status& status);

  // The exit status of the "crash" fault.
  static constexpr int kCrashExitStatus = 3;

 private:
  struct Answer {
    uint32_t code = 0;  // any number the wire carries, not only grpc::StatusCode's
    std::string message;
  };
  struct Rule {
    std::optional<Answer> status;
    std::optional<int> delay_ms;
    bool crash = false;
    std::optional<std::string> reply_text;
  };
  // Sleeps for ms unless EndDelays comes first; false when it did.
  bool Sleep(int ms) const;

  std::map<std::string, Rule> rules_;
  mutable std::mutex mu_;
  mutable std::condition_variable wake_;
  bool delays_ended_ = false;
};

}  // namespace sim
