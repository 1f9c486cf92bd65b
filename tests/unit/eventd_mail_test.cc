/*
 * Follows a notification on its way to a mail, and the saved state on its way to disk and back.
 * Hold files an item in the book under class and component, DueMails names the slots that may be
 * mailed, ComposeMail renders one, and MarkSent must follow so that the slot's interval starts
 * again. Forget drops slots that await nothing more. Times are passed in as plain seconds, so
 * intervals of hours are tested without waiting.
 */
#include <gtest/gtest.h>

#include <string>

#include "eventd/mail.h"
#include "eventd/state_file.h"
#include "tests/unit/testing.h"

namespace eventd {
namespace {

Notification N(Class cls, std::string component, Severity severity, std::string message,
               int64_t time) {
  Notification n;
  n.cls = cls;
  n.component = std::move(component);
  n.severity = severity;
  n.message = std::move(message);
  n.time = time;
  return n;
}

// Equals the key that Hold derives from kDriveGroupState and "DG0"; the tests look slots up by it.
const MailKey kDg0 = {"dg-state", "DG0"};

TEST(EventdMailTest, OneMailPerKindPerIntervalWithTheSequel) {
  MailBook book;
  const Severity min = Severity::kWarning;
  // Below the mail severity and nothing mailed before: no mail.
  Hold(book, N(Class::kDriveGroupState, "DG0", Severity::kInfo, "DG0 is INIT", 10), min);
  EXPECT_TRUE(book.empty());

  // The first alert for a key is due at once, as there is no earlier mail to wait for.
  Hold(book, N(Class::kDriveGroupState, "DG0", Severity::kError, "DG0 is DEGRADED", 100), min);
  ASSERT_EQ(DueMails(book, 100, 3600), std::vector<MailKey>{kDg0});
  MarkSent(book, kDg0, 100);

  // Within the interval: held, the INFO sequel too.
  Hold(book, N(Class::kDriveGroupState, "DG0", Severity::kWarning, "DG0 is RECOVERY", 200), min);
  // INFO is below the minimum, yet it is kept because the last DG0 mail reported an ERROR and the
  // reader should learn how it ended.
  Hold(book, N(Class::kDriveGroupState, "DG0", Severity::kInfo, "DG0 is OPTIMAL", 300), min);
  // Another DG has its own limit.
  Hold(book, N(Class::kDriveGroupState, "DG1", Severity::kError, "DG1 is DEGRADED", 300), min);
  EXPECT_EQ(DueMails(book, 300, 3600), (std::vector<MailKey>{{"dg-state", "DG1"}}));
  MarkSent(book, {"dg-state", "DG1"}, 300);
  // DG0 was mailed at 100, so 3699 is 3599 seconds later and one second too early, while 3700 is
  // exactly 3600 later and due.
  EXPECT_TRUE(DueMails(book, 3699, 3600).empty());
  ASSERT_EQ(DueMails(book, 3700, 3600), std::vector<MailKey>{kDg0});
  // RECOVERY and OPTIMAL; the DEGRADED item left the slot when MarkSent was called at 100.
  EXPECT_EQ(book[kDg0].held.size(), 2u);
  MarkSent(book, kDg0, 3700);

  // DG1 still awaits its sequel, long after; DG0's last mail had a WARNING,
  // so its INFO sequel is mailed too, and after that nothing more is awaited.
  Forget(book, 100000, 3600);
  EXPECT_TRUE(book.contains({"dg-state", "DG1"}));
  Hold(book, N(Class::kDriveGroupState, "DG0", Severity::kInfo, "DG0 is INIT", 100001), min);
  ASSERT_EQ(DueMails(book, 100001, 3600), std::vector<MailKey>{kDg0});
  // This mail held nothing but INFO, so it ends the wait for a sequel and the next INFO is not
  // held.
  MarkSent(book, kDg0, 100001);
  Hold(book, N(Class::kDriveGroupState, "DG0", Severity::kInfo, "DG0 is OPTIMAL", 200000), min);
  EXPECT_TRUE(book[kDg0].held.empty());
  Forget(book, 200000, 3600);
  EXPECT_FALSE(book.contains(kDg0));
}

TEST(EventdMailTest, HeldItemsAreCappedAndCounted) {
  MailBook book;
  // 150 items against a cap of 100: the oldest go first, so flap 0 to 49 are dropped and flap 50
  // is at the front.
  for (int i = 0; i < 150; ++i) {
    Hold(book, N(Class::kEvent, "PD1", Severity::kWarning, "flap " + std::to_string(i), i),
         Severity::kWarning);
  }
  const MailSlot& slot = book[{"event", "PD1"}];
  EXPECT_EQ(slot.held.size(), kMaxHeld);
  EXPECT_EQ(slot.dropped, 50u);
  EXPECT_EQ(slot.held.front().message, "flap 50");
  // The subject shows the newest item and counts the rest: 99 still held plus 50 dropped makes
  // 149.
  const std::string mail = ComposeMail({"event", "PD1"}, slot, "host1", {"root"}, 200);
  EXPECT_NE(mail.find("Subject: kavro-eventd host1: event PD1: WARNING flap 149 (+149 more)\n"),
            std::string::npos);
  EXPECT_NE(mail.find("(149 held back, 50 of them not listed):\n"), std::string::npos);
}

TEST(EventdMailTest, MessageHeadersAndBody) {
  // The expected text spells out clock times with a +0000 offset, so the zone is fixed.
  testing_util::ScopedEnv tz("TZ", "UTC");
  MailSlot slot;
  slot.held.push_back({Severity::kError, 1800000000, "DG0 is DEGRADED (was OPTIMAL)"});
  const std::string mail =
      ComposeMail(kDg0, slot, "store1", {"root", "ops@example.org"}, 1800000005);
  // The Date header comes from the time passed to ComposeMail (08:00:05), the listed line from the
  // item's own time (08:00:00).
  EXPECT_EQ(mail,
            "To: root, ops@example.org\n"
            "Subject: kavro-eventd store1: dg-state DG0: ERROR DG0 is DEGRADED (was OPTIMAL)\n"
            "Date: Fri, 15 Jan 2027 08:00:05 +0000\n"
            "Auto-Submitted: auto-generated\n"
            "X-Kavro-Event-Class: dg-state\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "\n"
            "dg-state on store1: DG0\n"
            "\n"
            "2027-01-15 08:00:00 +0000  ERROR  DG0 is DEGRADED (was OPTIMAL)\n"
            "\n"
            "-- \n"
            "kavro-eventd: at most one mail per class and component every\n"
            "notify_interval seconds; the journal and the hooks get every notification.\n");
}

TEST(EventdMailTest, SubjectBeyondAsciiIsEncodedAndNoTextAddsAHeader) {
  MailSlot slot;
  // The umlaut forces an encoded subject, and the line break would start a Bcc header if it were
  // copied as it is.
  slot.held.push_back({Severity::kWarning, 0, "Gerät\r\nBcc: x@y entfernt"});
  const std::string mail = ComposeMail({"event", "PD1"}, slot, "h", {"root"}, 0);
  EXPECT_EQ(mail.find("\nBcc:"), std::string::npos);
  const size_t subject = mail.find("Subject: =?UTF-8?B?");
  ASSERT_NE(subject, std::string::npos);
  // RFC 2047 allows at most 75 characters in an encoded word, so this subject needs a second one
  // on a continuation line, which starts with a space.
  EXPECT_NE(mail.find("?=\n =?UTF-8?B?", subject), std::string::npos);  // folded encoded words
}

TEST(EventdStateFileTest, RoundTripAndDamage) {
  SavedState s;
  s.watched.cursor.valid = true;
  s.watched.cursor.last_epoch = 1800000000;
  // The largest 64-bit value, which a JSON number read as a double would round; it has to come
  // back exact.
  s.watched.cursor.seen = {{1, 1800000000, 18446744073709551615ull}};
  s.watched.drive_groups = States{{0, "DEGRADED"}};
  s.watched.unanswered = 1;
  // The byte 0xff is not valid UTF-8, and the encoded state must still be readable by DecodeState.
  s.mail[kDg0].held.push_back({Severity::kCritical, 5, "DG0 is FAILED \xff"});
  s.mail[kDg0].alerted = true;
  const std::string text = EncodeState(s);
  auto back = DecodeState(text);
  ASSERT_TRUE(back.Ok()) << back.Err().Message();
  EXPECT_EQ(back->watched.cursor.seen, s.watched.cursor.seen);
  EXPECT_EQ(back->watched.drive_groups, s.watched.drive_groups);
  // A part that was never read stays unset and does not come back as an empty list.
  EXPECT_FALSE(back->watched.physical_drives.has_value());
  EXPECT_EQ(back->watched.unanswered, 1);
  EXPECT_TRUE(back->mail[kDg0].alerted);
  EXPECT_EQ(back->mail[kDg0].held[0].severity, Severity::kCritical);
  EXPECT_EQ(EncodeState(*back), EncodeState(*back));

  // Empty text, a non-object, another format number, missing fields and a field of the wrong type
  // are each refused as a whole.
  for (const char* bad : {"", "[]", "{\"format\": 2}", "{\"format\": 1}",
                          R"({"format": 1, "cursor": {"last_epoch": "x"}})"}) {
    EXPECT_FALSE(DecodeState(bad).Ok()) << bad;
  }
}

TEST(EventdStateFileTest, SavedAtomicallyInADirectoryOfItsOwn) {
  testing_util::TempDir tmp;
  const std::string dir = tmp.Path() + "/state";
  // PrepareStateDir and SaveState return an error that tests true on failure, so false means
  // success.
  ASSERT_FALSE(PrepareStateDir(dir));
  auto none = LoadState(dir);
  ASSERT_TRUE(none.Ok());
  // No file yet is not an error: the result is Ok but holds no state.
  EXPECT_FALSE(none->has_value());
  ASSERT_FALSE(SaveState(dir, EncodeState(SavedState{})));
  auto loaded = LoadState(dir);
  ASSERT_TRUE(loaded.Ok() && loaded->has_value());
  struct stat st;
  ASSERT_EQ(stat(StateFile(dir).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Group write is enough to have an existing directory refused.
  chmod(dir.c_str(), 0770);
  EXPECT_EQ(PrepareStateDir(dir).Message(), dir + " is writable by its group or by others");
}

}  // namespace
}  // namespace eventd
