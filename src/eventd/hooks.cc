/*
 * Decides which hook programs may run and builds the variables they get; it starts nothing itself.
 * ScanHooks checks the directory first, then each name in it, and sorts the results into paths to
 * run and lines saying why something was refused. A fault of the directory as a whole leaves the
 * hook list empty, while a refused entry leaves the others usable.
 */
#include "eventd/hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/dir_listing.h"
#include "base/fd.h"
#include "base/sys_error.h"

namespace eventd {
namespace {

// The leading dot also drops the "." and ".." entries that readdir returns.
bool Leftover(const std::string& name) {
  return name.starts_with('.') || name.ends_with('~') || name.find(".dpkg-") != std::string::npos ||
         name.find(".ucf-") != std::string::npos;
}

// Why root should not run what st describes, or nothing.
std::string Unsafe(const struct stat& st) {
  if (st.st_uid != 0) return "it is not owned by root (uid " + std::to_string(st.st_uid) + ")";
  if (st.st_mode & S_IWGRP) return "it is writable by its group";
  if (st.st_mode & S_IWOTH) return "it is writable by others";
  return {};
}

}  // namespace

HookScan ScanHooks(const std::string& dir) {
  HookScan scan;
  base::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) {
    // A missing directory is normal and gives an empty scan without a message; other failures to
    // open are reported.
    if (errno != ENOENT) {
      scan.refused.push_back(dir + ": cannot be read: " + base::ErrnoText(errno) +
                             "; no hook runs");
    }
    return scan;
  }
  struct stat st;
  // The check goes through the open descriptor, as do the fstatat calls below, so they concern one
  // directory even if the path is replaced meanwhile.
  if (fstat(fd.Get(), &st) != 0) {
    scan.refused.push_back(dir + ": " + base::ErrnoText(errno) + "; no hook runs");
    return scan;
  }
  // Whoever may write the directory may put a hook there.
  if (std::string why = Unsafe(st); !why.empty()) {
    // Each reason starts with "it", and those two characters are swapped here: "it is writable by
    // others" becomes "the directory is writable by others". A reason worded otherwise would come
    // out garbled.
    scan.refused.push_back(dir + ": refused, " + why.replace(0, 2, "the directory") +
                           "; no hook runs");
    return scan;
  }
  const base::UniqueDir listing = base::ListingOf(fd.Get());
  if (!listing) {
    scan.refused.push_back(dir + ": cannot be listed: " + base::ErrnoText(errno) +
                           "; no hook runs");
    return scan;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing.Get())) {
    std::string name = entry->d_name;
    if (!Leftover(name)) names.push_back(std::move(name));
  }
  // readdir promises no order. The sort compares bytes, so "10-mail" comes before "9-log".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir;
    path.append("/").append(name);
    struct stat entry;
    // Without AT_SYMLINK_NOFOLLOW the link test below could not match. An entry that cannot be
    // examined, such as one just deleted, is skipped silently.
    if (fstatat(fd.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(entry.st_mode)) {
      scan.refused.push_back(path + ": refused, it is a symbolic link (copy the hook instead)");
      continue;
    }
    if (!S_ISREG(entry.st_mode) || !(entry.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) continue;
    if (std::string why = Unsafe(entry); !why.empty()) {
      scan.refused.push_back(path.append(": refused, ").append(why));
      continue;
    }
    scan.hooks.push_back(path);
  }
  return scan;
}

std::vector<std::string> HookEnvironment(const Notification& n, const std::string& host) {
  std::vector<std::string> env = {
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
      "KAVRO_EVENT_CLASS=" + std::string(ClassName(n.cls)),
      "KAVRO_EVENT_SEVERITY=" + std::string(SeverityName(n.severity)),
      "KAVRO_EVENT_MESSAGE=" + n.message,
      "KAVRO_EVENT_TIME=" + std::to_string(n.time),
      "KAVRO_HOSTNAME=" + host,
  };
  // An ID the notification lacks leaves its variable unset, not empty.
  if (n.event_id) env.push_back("KAVRO_EVENT_ID=" + std::to_string(*n.event_id));
  if (n.dg_id) env.push_back("KAVRO_DG_ID=" + std::to_string(*n.dg_id));
  if (n.pd_id) env.push_back("KAVRO_PD_ID=" + std::to_string(*n.pd_id));
  if (n.cls == Class::kDriveGroupState || n.cls == Class::kPhysicalDriveState) {
    env.push_back("KAVRO_STATE=" + n.state);
    env.push_back("KAVRO_PREVIOUS_STATE=" + n.previous_state);
  }
  return env;
}

}  // namespace eventd
