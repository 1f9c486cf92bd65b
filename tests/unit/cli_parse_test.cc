// The flag layer and command lookup: tables of command lines and what they parse to.
#include <gtest/gtest.h>

#include "cli/complete.h"
#include "cli/parse.h"

namespace {

// A three-level command tree whose flags write into the fields below. The flags keep pointers to
// those fields, so a Tree must not be copied or moved after construction. Parsed values stay in
// the fields, which is why the table tests build a new Tree for each row.
struct Tree {
  cli::Command root;
  // Borrowed pointers; root owns the verb, and the verb owns the noun.
  cli::Command* verb = nullptr;
  cli::Command* noun = nullptr;
  bool verbose = false;
  std::string format;
  int32_t port = 0;
  bool quiet = false;
  int32_t num = 0;
  std::vector<std::string> names;

  Tree() {
    root.use = "tool";
    // Persistent flags of the root are accepted at the noun too, as the parsing tests rely on. A
    // shorthand of 0 leaves the flag with its long name alone.
    root.PersistentFlags().Bool(&verbose, "verbosity", 0, false, "output verbosity");
    root.PersistentFlags().String(&format, "format", 0, "default", "output format");
    root.PersistentFlags().Int32(&port, "daemon-port", 0, 50056, "port");
    auto v = std::make_unique<cli::Command>();
    v->use = "list";
    v->aliases = {"ls", "l"};
    auto n = std::make_unique<cli::Command>();
    n->use = "physical_drive";
    n->aliases = {"pd"};
    n->Flags().Bool(&quiet, "quiet", 'q', false, "no dots");
    n->Flags().Int32(&num, "num", 'n', -1, "a number");
    n->Flags().StringList(&names, "name", 0, {}, "names");
    n->run = [](cli::Command&, const cli::Args&) { return base::Error(); };
    // The reference outlives the move of v into root on the next line: moving the unique_ptr
    // leaves the command itself where it is.
    noun = &v->AddCommand(std::move(n));
    verb = &root.AddCommand(std::move(v));
  }
};

// The lookup has to know which flags take a value. In "l --format pd pd" the first pd is the
// format and the second names the noun, while --verbosity is a bool and consumes nothing. An
// unknown word or "--" ends the walk, and the remaining arguments keep their order, flags
// included.
TEST(FindCommand, WalksNamesAndAliasesSkippingFlagValues) {
  struct Case {
    cli::Args args;
    std::string path;
    cli::Args rest;
  } cases[] = {
      {{"list", "pd"}, "tool list physical_drive", {}},
      {{"ls", "pd", "3"}, "tool list physical_drive", {"3"}},
      {{"l", "--format", "pd", "pd"}, "tool list physical_drive", {"--format", "pd"}},
      {{"list", "--verbosity", "pd"}, "tool list physical_drive", {"--verbosity"}},
      {{"list", "foo", "pd"}, "tool list", {"foo", "pd"}},
      {{"list", "--", "pd"}, "tool list", {"--", "pd"}},
      {{"list"}, "tool list", {}},
  };
  for (const auto& c : cases) {
    Tree t;
    auto [cmd, rest] = cli::FindCommand(t.root, c.args);
    EXPECT_EQ(cmd->CommandPath(), c.path);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ParseFlags, ValuesAndPositionals) {
  Tree t;
  // One line mixes the forms: "-qn5" sets quiet and then num to 5, "x,y" is split at the comma,
  // and the second --name appends z instead of replacing the list. After "--" even "-q" is
  // positional, so positionals and flags may otherwise alternate.
  auto parsed = cli::ParseFlags(*t.noun, {"a", "-qn5", "--format=json", "b", "--daemon-port", "7",
                                          "--name", "x,y", "--name=z", "--", "-q"});
  ASSERT_FALSE(parsed.error);
  EXPECT_EQ(parsed.positional, (cli::Args{"a", "b", "-q"}));
  EXPECT_TRUE(t.quiet);
  EXPECT_EQ(t.num, 5);
  EXPECT_EQ(t.format, "json");
  EXPECT_EQ(t.port, 7);
  EXPECT_EQ(t.names, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(ParseFlags, ShorthandValueForms) {
  // A value flag takes the next argument even when it begins with a dash, so "-3" is read as a
  // number and not as a shorthand.
  for (const auto& args :
       {cli::Args{"-n", "-3"}, cli::Args{"-n-3"}, cli::Args{"-n=-3"}, cli::Args{"--num=-3"}}) {
    Tree t;
    auto parsed = cli::ParseFlags(*t.noun, args);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_EQ(t.num, -3);
  }
}

TEST(ParseFlags, BoolTakesExplicitValuesOnlyWithEquals) {
  Tree t;
  auto parsed = cli::ParseFlags(*t.noun, {"--quiet=false", "--verbosity=true"});
  ASSERT_FALSE(parsed.error);
  EXPECT_FALSE(t.quiet);
  EXPECT_TRUE(t.verbose);
  // Same tree as before, so quiet has to change from false to true. The separate word "false" is
  // not consumed by the flag and ends up positional.
  parsed = cli::ParseFlags(*t.noun, {"--quiet", "false"});
  EXPECT_TRUE(t.quiet);
  EXPECT_EQ(parsed.positional, cli::Args{"false"});
}

// Messages are compared in full, so wording is part of the contract. A shorthand error quotes the
// whole group ("-qx"), and a conversion error names both forms of the flag when it has a
// shorthand. 2147483648 is one above the largest int32; the 23-digit number does not fit 64 bits
// either, yet gives the same kind of error.
TEST(ParseFlags, Errors) {
  struct Case {
    cli::Args args;
    cli::FlagErrorKind kind;
    std::string message;
  } cases[] = {
      {{"--bogus"}, cli::FlagErrorKind::kUnknownFlag, "unknown flag: --bogus"},
      {{"-qx"}, cli::FlagErrorKind::kUnknownFlag, "unknown shorthand flag: 'x' in -qx"},
      {{"--num"}, cli::FlagErrorKind::kMissingValue, "flag needs an argument: --num"},
      {{"-n"}, cli::FlagErrorKind::kMissingValue, "flag needs an argument: 'n' in -n"},
      {{"-n", "x"},
       cli::FlagErrorKind::kIntConversion,
       R"(invalid argument "x" for "-n, --num" flag: parsing "x": invalid syntax)"},
      {{"--num=2147483648"},
       cli::FlagErrorKind::kIntConversion,
       "invalid argument \"2147483648\" for \"-n, --num\" flag: parsing \"2147483648\": value out "
       "of range"},
      {{"--daemon-port=99999999999999999999999"},
       cli::FlagErrorKind::kIntConversion,
       "invalid argument \"99999999999999999999999\" for \"--daemon-port\" flag: parsing "
       "\"99999999999999999999999\": value out of range"},
      {{"--quiet=yes"},
       cli::FlagErrorKind::kBadValue,
       R"(invalid argument "yes" for "-q, --quiet" flag: parsing "yes": invalid syntax)"},
  };
  for (const auto& c : cases) {
    Tree t;
    auto parsed = cli::ParseFlags(*t.noun, c.args);
    // Must stop here on failure, since the next lines dereference the error.
    ASSERT_TRUE(parsed.error) << c.args[0];
    EXPECT_EQ(parsed.error->kind, c.kind);
    EXPECT_EQ(parsed.error->message, c.message);
  }
}

// The partner of the overflow row in Errors: both ends of int32 are accepted, and a leading plus
// sign is allowed. The second parse overwrites the value left by the first.
TEST(ParseFlags, IntBoundsAccepted) {
  Tree t;
  ASSERT_FALSE(cli::ParseFlags(*t.noun, {"--num=-2147483648"}).error);
  EXPECT_EQ(t.num, INT32_MIN);
  ASSERT_FALSE(cli::ParseFlags(*t.noun, {"--num=+2147483647"}).error);
  EXPECT_EQ(t.num, INT32_MAX);
}

TEST(Usage, FlagColumnsAndSections) {
  Tree t;
  // Flags are sorted by name, not by registration order, and the descriptions line up separately
  // in each section. Defaults appear for -1, 50056 and "default" but not for false or an empty
  // list. The help flag is not registered by Tree; UsageText supplies it.
  EXPECT_EQ(t.noun->UsageText(),
            "Usage:\n"
            "  tool list physical_drive [flags]\n"
            "\n"
            "Aliases:\n"
            "  physical_drive, pd\n"
            "\n"
            "Flags:\n"
            "  -h, --help           help for physical_drive\n"
            "      --name strings   names\n"
            "  -n, --num int32      a number (default -1)\n"
            "  -q, --quiet          no dots\n"
            "\n"
            "Global Flags:\n"
            "      --daemon-port int32   port (default 50056)\n"
            "      --format string       output format (default \"default\")\n"
            "      --verbosity           output verbosity\n");
}

TEST(Complete, DirectivesAndCandidates) {
  // The last word is the one being completed and the earlier ones are context. The expected text
  // has one candidate per line, a tab before its description if it has one, and then the directive
  // number after a colon. An empty word at the root offers "list" but not its aliases.
  struct Case {
    cli::Args words;
    std::string expected;
  } cases[] = {
      {{""}, "list\n:4\n"},
      {{"list", "p"}, "physical_drive\n:4\n"},
      {{"list", "pd", "--q"}, "--quiet\tno dots\n:4\n"},
      {{"list", "pd", "-q", "--q"}, ":4\n"},  // already given
      {{"list", "pd", "--nope", ""}, ":1\n"},
      {{"list", "pd", ""}, ":0\n"},
  };
  for (const auto& c : cases) {
    Tree t;
    auto out = cli::Complete(t.root, c.words, nullptr);
    EXPECT_EQ(cli::FormatCompletions(out, true), c.expected) << c.words.back();
  }
}

}  // namespace
