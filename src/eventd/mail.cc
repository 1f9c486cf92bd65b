/*
 * Limits how often mail goes out and writes the message text. Hold collects notifications in one
 * slot per class and component, DueMails names the slots whose interval has passed, ComposeMail
 * turns such a slot into a message, and MarkSent empties it. MarkSent must come after ComposeMail,
 * since it discards the held items. Forget removes slots that no longer affect any decision. The
 * book is the only state, and the caller owns it and supplies the time.
 */
#include "eventd/mail.h"

#include <fmt/format.h>

#include <ctime>

namespace eventd {
namespace {

constexpr size_t kMaxSubjectText = 160;

// A header value on one line: control characters become blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four digits of 6 bits. Missing bytes count as zero and
    // their digits become "=": "Hi" gives "SGk=".
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A subject with text beyond ASCII as one RFC 2047 encoded word per piece
// of at most 45 bytes, never splitting a UTF-8 sequence.
std::string EncodeSubject(const std::string& subject) {
  if (IsAscii(subject)) return subject;
  std::string out;
  size_t pos = 0;
  while (pos < subject.size()) {
    // 45 bytes become 60 Base64 digits, and with the 12 characters around them 72, within the 75
    // that RFC 2047 allows an encoded word.
    size_t end = std::min(subject.size(), pos + 45);
    while (end < subject.size() && end > pos &&
           (static_cast<unsigned char>(subject[end]) & 0xc0) == 0x80) {
      --end;
    }
    // A line break and a blank fold the header. Mail readers drop the blank between adjacent
    // encoded words, so the pieces join up again.
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(subject).substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

// At most max bytes of text, cut at a UTF-8 boundary, "..." when cut.
std::string Shorten(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  // The dots come on top of max: a limit of 160 can give 163 bytes.
  return text.substr(0, end) + "...";
}

std::string LocalTime(int64_t t, const char* format) {
  const auto tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  char buf[64];
  const size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

void Hold(MailBook& book, const Notification& n, Severity min) {
  const MailKey key{std::string(ClassName(n.cls)), n.component};
  const bool wanted = n.severity >= min;
  auto it = book.find(key);
  // Looked up with find, because book[key] would create a slot even for a notification that is
  // then ignored.
  const bool sequel = it != book.end() && (it->second.alerted || it->second.due);
  if (!wanted && !sequel) return;
  MailSlot& slot = book[key];
  slot.held.push_back({n.severity, n.time, n.message});
  // The oldest item gives way: the 101st notification leaves 100 held and dropped at 1.
  if (slot.held.size() > kMaxHeld) {
    slot.held.erase(slot.held.begin());
    ++slot.dropped;
  }
  // Once set, due stays set when milder items follow; only MarkSent clears it.
  slot.due = slot.due || wanted;
}

std::vector<MailKey> DueMails(const MailBook& book, int64_t now, int notify_interval) {
  std::vector<MailKey> out;
  for (const auto& [key, slot] : book) {
    if (slot.held.empty() || !(slot.due || slot.alerted)) continue;
    // With an interval of 3600 and a mail sent at 1000, the next may go at 4600. A kind never
    // mailed does not wait.
    if (slot.last_sent != 0 && now < slot.last_sent + notify_interval) continue;
    out.push_back(key);
  }
  return out;
}

void MarkSent(MailBook& book, const MailKey& key, int64_t now) {
  MailSlot& slot = book[key];
  // Read before the slot is reset. A mail with only milder items leaves alerted false, so the
  // sequel ends there: after a WARNING mail and its INFO follow-up, another INFO is no longer
  // held.
  const bool alerted = slot.due;
  slot = MailSlot{};
  slot.last_sent = now;
  slot.alerted = alerted;
}

void Forget(MailBook& book, int64_t now, int notify_interval) {
  for (auto it = book.begin(); it != book.end();) {
    const MailSlot& slot = it->second;
    // Erasing a slot loses last_sent, so doing it before the interval has passed would let the
    // next mail out too early.
    if (slot.held.empty() && !slot.alerted && now >= slot.last_sent + notify_interval) {
      it = book.erase(it);
    } else {
      ++it;
    }
  }
}

std::string ComposeMail(const MailKey& key, const MailSlot& slot, const std::string& host,
                        const std::vector<std::string>& to, int64_t now) {
  // The slot must hold at least one item, as those named by DueMails do; back() on an empty list
  // is undefined.
  const MailItem& newest = slot.held.back();
  const auto& [cls, component] = key;
  std::string subject =
      fmt::format("kavro-eventd {}: {} {}: {} {}", host, cls, component,
                  SeverityName(newest.severity), Shorten(newest.message, kMaxSubjectText));
  const size_t others = slot.held.size() - 1 + slot.dropped;
  if (others > 0) subject += fmt::format(" (+{} more)", others);

  std::string to_line;
  for (const std::string& a : to) to_line += (to_line.empty() ? "" : ", ") + a;
  std::string text;
  text += "To: " + to_line + "\n";
  // Control characters go before encoding, since a line break in a message would otherwise end the
  // header early.
  text += "Subject: " + EncodeSubject(OneLine(subject)) + "\n";
  text += "Date: " + LocalTime(now, "%a, %d %b %Y %H:%M:%S %z") + "\n";
  text += "Auto-Submitted: auto-generated\n";
  text += "X-Kavro-Event-Class: " + OneLine(cls) + "\n";
  text += "MIME-Version: 1.0\n";
  text += "Content-Type: text/plain; charset=UTF-8\n";
  text += "Content-Transfer-Encoding: 8bit\n";
  text += "\n";
  text += fmt::format("{} on {}: {}\n\n", cls, host, component);
  text += fmt::format("{}  {}  {}\n", LocalTime(newest.time, "%Y-%m-%d %H:%M:%S %z"),
                      SeverityName(newest.severity), OneLine(newest.message));
  if (others > 0) {
    text += fmt::format("\nBefore it, since the last mail of this kind ({} held back", others);
    if (slot.dropped > 0) text += fmt::format(", {} of them not listed", slot.dropped);
    text += "):\n";
    // Stops before the last item, which is already printed above as the headline.
    for (size_t i = 0; i + 1 < slot.held.size(); ++i) {
      const MailItem& item = slot.held[i];
      text += fmt::format("{}  {}  {}\n", LocalTime(item.time, "%Y-%m-%d %H:%M:%S %z"),
                          SeverityName(item.severity), OneLine(item.message));
    }
  }
  text +=
      "\n-- \nkavro-eventd: at most one mail per class and component every\n"
      "notify_interval seconds; the journal and the hooks get every notification.\n";
  return text;
}

}  // namespace eventd
