// Mail: which notifications go out when (at most one mail per class and
// component every notify_interval seconds, the rest held for the next one),
// and the message handed to the mail command.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "eventd/notification.h"

namespace eventd {

// What a mail says of one notification.
struct MailItem {
  Severity severity = Severity::kInfo;
  int64_t time = 0;
  std::string message;
};

// The notifications of one class and component not yet mailed, and when
// the last mail of that kind went out.
struct MailSlot {
  int64_t last_sent = 0;  // 0: never
  bool due = false;       // something at or above the mail severity is held
  bool alerted = false;   // the last mail held something at or above it
  std::vector<MailItem> held;
  uint64_t dropped = 0;  // held items beyond kMaxHeld, counted only
};

inline constexpr size_t kMaxHeld = 100;

// (class name, component) -> slot.
using MailKey = std::pair<std::string, std::string>;
using MailBook = std::map<MailKey, MailSlot>;

// Holds n for mail when it is at least min; below min, only as the sequel
// of a kind already held or mailed for its severity (so the mail after
// "DG0 is DEGRADED" tells how it ended: "DG0 is OPTIMAL (was RECOVERY)").
void Hold(MailBook& book, const Notification& n, Severity min);

// The kinds with a mail to send now: something at the mail severity, or
// the sequel of a mail that had some, held, and no mail of that kind within
// the last notify_interval seconds.
std::vector<MailKey> DueMails(const MailBook& book, int64_t now, int notify_interval);

// After a mail of key went out: the slot is emptied and the time kept.
void MarkSent(MailBook& book, const MailKey& key, int64_t now);

// Drops the slots that hold nothing, await no sequel, and whose interval
// has passed.
void Forget(MailBook& book, int64_t now, int notify_interval);

// The message for sendmail -t: headers (To, Subject naming the host, class
// and component, Date, Auto-Submitted, MIME) and a plain-text body listing
// the items, newest last. The subject and headline are the newest item.
std::string ComposeMail(const MailKey& key, const MailSlot& slot, const std::string& host,
                        const std::vector<std::string>& to, int64_t now);

}  // namespace eventd
