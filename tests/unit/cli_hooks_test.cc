// The order of a command's hooks: the root's persistent pre-run hook runs for
// every command, then the nearest persistent one below the root, if any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"

namespace {

struct Tree {
  cli::Command root;
  cli::Command* checked_verb = nullptr;  // has a hook of its own
  cli::Command* plain_verb = nullptr;    // has none
  std::vector<std::string> ran;

  Tree() {
    root.use = "tool";
    root.persistent_pre_run = Record("root");
    root.persistent_post_run = Record("root-post");
    checked_verb = &root.AddCommand(Verb("list"));
    checked_verb->persistent_pre_run = Record("list");
    checked_verb->AddCommand(Noun("pd"));
    plain_verb = &root.AddCommand(Verb("restore"));
    plain_verb->AddCommand(Noun("config"));
  }

  cli::RunFn Record(const std::string& name, bool fail = false) {
    return [this, name, fail](cli::Command&, const cli::Args&) {
      ran.push_back(name);
      return fail ? base::Error::Plain(name + " failed") : base::Error();
    };
  }
  std::unique_ptr<cli::Command> Verb(const std::string& name) {
    auto c = std::make_unique<cli::Command>();
    c->use = name;
    return c;
  }
  std::unique_ptr<cli::Command> Noun(const std::string& name) {
    auto c = std::make_unique<cli::Command>();
    c->use = name;
    c->pre_run = Record(name + "-pre");
    c->run = Record(name);
    return c;
  }
  cli::ExecResult Run(const cli::Args& args) {
    return cli::Execute(root, args, [](cli::Command&, const cli::FlagError&) {
      return base::Error::Plain("flag error");
    });
  }
};

TEST(Hooks, RootHookFirstThenTheVerbsOwn) {
  struct Case {
    cli::Args args;
    std::vector<std::string> ran;
  } cases[] = {
      {{"list", "pd"}, {"root", "list", "pd-pre", "pd", "root-post"}},
      {{"restore", "config"}, {"root", "config-pre", "config", "root-post"}},
  };
  for (const Case& c : cases) {
    Tree t;
    EXPECT_FALSE(t.Run(c.args).error);
    EXPECT_EQ(t.ran, c.ran) << c.args[0];
  }
}

// A failing hook stops the chain: the root's before the verb's, the verb's
// before the noun's.
TEST(Hooks, AFailingHookStopsTheRest) {
  Tree root_fails;
  root_fails.root.persistent_pre_run = root_fails.Record("root", true);
  EXPECT_EQ(root_fails.Run({"list", "pd"}).error.Message(), "root failed");
  EXPECT_EQ(root_fails.ran, std::vector<std::string>{"root"});

  Tree verb_fails;
  verb_fails.checked_verb->persistent_pre_run = verb_fails.Record("list", true);
  EXPECT_EQ(verb_fails.Run({"list", "pd"}).error.Message(), "list failed");
  EXPECT_EQ(verb_fails.ran, (std::vector<std::string>{"root", "list"}));
}

// Help and a verb without a noun run no hook at all.
TEST(Hooks, HelpRunsNone) {
  for (const cli::Args& args : {cli::Args{"list"}, cli::Args{"list", "pd", "-h"}}) {
    Tree t;
    EXPECT_FALSE(t.Run(args).error);
    EXPECT_TRUE(t.ran.empty());
  }
}

}  // namespace
