/*
 * Pins the default settings, the grammar of the configuration text and the command line. Literal
 * input goes in, and the tests compare single fields or the whole error text, so rewording a
 * message fails here. Parse results carry either a value or an error, which is why Ok() is
 * asserted before a field is read through the arrow.
 */
#include <gtest/gtest.h>

#include <vector>

#include "eventd/args.h"
#include "eventd/config.h"
#include "tests/unit/testing.h"

namespace eventd {
namespace {

TEST(EventdConfigTest, DefaultsUnderTheHostRoot) {
  // Must be set before the calls below, which put this root in front of the hook, state and
  // configuration paths.
  testing_util::ScopedEnv root("KAVRO_HOST_ROOT", "/fixture");
  const Config c = DefaultConfig();
  EXPECT_EQ(c.interval, 30);
  EXPECT_EQ(c.down_after, 2);
  EXPECT_EQ(c.hook_timeout, 30);
  EXPECT_EQ(c.notify_interval, 3600);
  EXPECT_TRUE(c.mail_to.empty());
  // The program path does not get the host root. With -t, sendmail takes the recipients from the
  // message headers, so none are listed here.
  EXPECT_EQ(c.mail_command, (std::vector<std::string>{"/usr/sbin/sendmail", "-t"}));
  EXPECT_EQ(c.mail_min_severity, Severity::kWarning);
  EXPECT_EQ(c.hook_dir, "/fixture/etc/kavro/eventd.d");
  EXPECT_EQ(c.state_dir, "/fixture/var/lib/kavro-eventd");
  EXPECT_EQ(DefaultConfigFile(), "/fixture/etc/kavro/eventd.conf");
}

TEST(EventdConfigTest, EveryKey) {
  auto c = ParseConfig(
      "  # comment\n"
      "interval=5\n"
      "down_after = 4 \r\n"
      "\thook_dir = /srv/hooks # not a comment\n"
      "hook_timeout = 7\n"
      "mail_to = root,ops@example.org  admin\n"
      "mail_command = /usr/bin/msmtp  --host=mx -t\n"
      "mail_min_severity = critical\n"
      "notify_interval = 0\n"
      "state_dir = /srv/state\n",
      "f");
  ASSERT_TRUE(c.Ok()) << c.Err().Message();
  EXPECT_EQ(c->interval, 5);
  EXPECT_EQ(c->down_after, 4);
  // A # opens a comment only at the start of a line; after a value it is part of the value.
  EXPECT_EQ(c->hook_dir, "/srv/hooks # not a comment");
  EXPECT_EQ(c->hook_timeout, 7);
  EXPECT_EQ(c->mail_to, (std::vector<std::string>{"root", "ops@example.org", "admin"}));
  EXPECT_EQ(c->mail_command, (std::vector<std::string>{"/usr/bin/msmtp", "--host=mx", "-t"}));
  EXPECT_EQ(c->mail_min_severity, Severity::kCritical);
  EXPECT_EQ(c->notify_interval, 0);
  EXPECT_EQ(c->state_dir, "/srv/state");
  // An empty mail_to means no mail.
  auto none = ParseConfig("mail_to =\n", "f");
  ASSERT_TRUE(none.Ok());
  EXPECT_TRUE(none->mail_to.empty());
  EXPECT_EQ(ParseConfig("mail_command =\n", "f").Err().Message(),
            "f:1: mail_command: a program is needed");
  EXPECT_EQ(ParseConfig("mail_to = a@\n", "f").Err().Message(),
            "f:1: mail_to: \"a@\" is not a mail address");
}

TEST(EventdArgsTest, CommandLine) {
  // An option's value may follow an equals sign or be the next argument.
  auto a = ParseArgs({"--config=/x.conf", "--daemon-port", "4000", "--oneshot", "--test"});
  ASSERT_TRUE(a.Ok()) << a.Err().Message();
  EXPECT_EQ(a->config, "/x.conf");
  EXPECT_EQ(a->daemon_port, "4000");
  EXPECT_TRUE(a->oneshot && a->test && !a->help);
  EXPECT_EQ(ParseArgs({"--config="}).Err().Message(), "--config needs a file name");
  EXPECT_EQ(ParseArgs({"--daemon-port=70000"}).Err().Message(),
            "invalid --daemon-port \"70000\": a port from 1 to 65535");
  EXPECT_EQ(ParseArgs({"-o"}).Err().Message(), "unknown argument \"-o\"");
}

}  // namespace
}  // namespace eventd
