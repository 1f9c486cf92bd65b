#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/atomic_file.h"
#include "host/paths.h"
#include "mdutil/md_io.h"
#include "mdutil/mdutil.h"

namespace mdutil {
namespace {

std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

bool MDConfigured() {
  struct stat st;
  return lstat(host::Resolve(host::fixed::kMDConfig).c_str(), &st) == 0 || errno != ENOENT;
}

base::Result<MDLock> MDLock::Acquire(std::chrono::milliseconds timeout) {
  // Without a configuration there is nothing to read or rewrite, so nothing
  // to wait for: a host with no MD-backed DGs never depends on the lock file.
  if (!MDConfigured()) return MDLock(host::FileLock());
  const std::string path = host::Resolve(host::fixed::kMDLock);
  // A fixture tree need not lay out /var/lock; on a real host a missing lock
  // directory is a broken system, not something to paper over.
  if (!host::HostRoot().empty()) {
    if (auto err = host::MakeDirs(DirOf(path), 0755)) {
      return base::GeneralError("Failed to lock MD config: cannot create the directory of " + path +
                                ": " + err.Message());
    }
  }
  auto lock = host::FileLock::Acquire(path, timeout);
  if (!lock.Ok()) return base::GeneralError("Failed to lock MD config: " + lock.Err().Message());
  return MDLock(std::move(*lock));
}

base::Result<kvapi::MDConfig> LoadMDConfig() {
  const std::string path = host::Resolve(host::fixed::kMDConfig);
  int err = 0;
  std::string message;
  auto data = ReadWholeFile(path, &err, &message);
  kvapi::MDConfig config;
  if (!data) {
    if (err == ENOENT) return config;
    return base::Error::Plain(message);
  }
  // The parser may log why it failed; the error returned says enough.
  google::protobuf::LogSilencer quiet;
  if (!config.ParseFromString(*data)) {
    return base::Error::Plain("decode " + path + ": not a valid MD configuration");
  }
  return config;
}

base::Error SaveMDConfig(const kvapi::MDConfig& config) {
  std::string bytes;
  {
    // Deterministic map order keeps rewrites of the same content identical.
    google::protobuf::io::StringOutputStream out(&bytes);
    google::protobuf::io::CodedOutputStream coded(&out);
    coded.SetSerializationDeterministic(true);
    if (!config.SerializeToCodedStream(&coded))
      return base::Error::Plain("encode MD config failed");
  }
  const std::string path = host::Resolve(host::fixed::kMDConfig);
  if (auto err = host::MakeDirs(DirOf(path), 0755)) return err;
  // Written aside and renamed into place so that a failed or interrupted
  // write never leaves a torn or empty configuration behind. Callers hold the
  // MD lock, so temporary files still there are an interrupted write's.
  host::RemoveStaleTemporaries(path);
  return host::AtomicWriteFile(path, bytes, 0644);
}

base::Error DeleteDG(uint32_t dg_id, std::chrono::milliseconds lock_timeout) {
  auto lock = MDLock::Acquire(lock_timeout);
  if (!lock.Ok()) return lock.Err();
  auto config = LoadMDConfig();
  if (!config.Ok()) return base::GeneralError("Failed to load MD config");
  auto& dgs = *config->mutable_dg_map();
  auto it = dgs.find(dg_id);
  if (it == dgs.end()) return base::NonExistError("DG" + std::to_string(dg_id) + " not found");
  auto& pds = *config->mutable_pd_map();
  for (const auto& [pd_id, nqn] : it->second.pds()) pds.erase(static_cast<uint32_t>(pd_id));
  dgs.erase(it);
  return SaveMDConfig(*config);
}

}  // namespace mdutil
