// The run of the list commands that merge the daemon's entries with the
// MD-backed ones (PDs, DGs, VDs): the daemon's part first, then the MD part
// under the MD configuration lock, both into one list, stably sorted by one
// field and reported as the command's result.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "kvoutput/output.h"
#include "mdutil/mdutil.h"

namespace subcmd {

// Each part appends its entries to the list; an error it returns ends the
// command. A part left empty is not asked (and for the MD part the lock is not
// taken).
template <class Item>
struct ListParts {
  std::function<base::Error(std::vector<Item>&)> daemon;
  std::function<base::Error(std::vector<Item>&)> md;  // runs under the MD configuration lock
};

// The lock is held until the list has been printed, so that no deletion
// interleaves.
template <class Item, class Key, class Printer>
kvoutput::Outcome ListDaemonThenMD(cli::Command& cmd, const ListParts<Item>& parts,
                                   Key Item::*sort_key, Printer print) {
  std::vector<Item> items;
  if (parts.daemon) {
    if (base::Error err = parts.daemon(items)) return err;
  }
  std::shared_ptr<mdutil::MDLock> md_lock;
  if (parts.md) {
    auto lock = mdutil::MDLock::Acquire();
    if (!lock.Ok()) return lock.Err();
    md_lock = std::make_shared<mdutil::MDLock>(std::move(*lock));
    if (base::Error err = parts.md(items)) return err;
  }
  std::stable_sort(items.begin(), items.end(),
                   [sort_key](const Item& a, const Item& b) { return a.*sort_key < b.*sort_key; });
  kvoutput::Outcome outcome = kvoutput::Outcome::Result(cmd, {}, std::move(items), print);
  outcome.held = std::move(md_lock);
  return outcome;
}

}  // namespace subcmd
