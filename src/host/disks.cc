/*
 * Finds the disks in /sys/block, opens their device files read-only and reads them at given byte
 * positions. LinuxDiskAccess filters the names from ListSysBlock into /dev paths, and its Open
 * turns such a path into a LinuxDisk, which keeps the descriptor for reads and the bare name for
 * finding its geometry in sysfs. Paths pass through Resolve only when they are used, so those
 * EnumDisks returns and Open takes are unresolved.
 */
#include "host/disks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>

#include "base/fd.h"
#include "base/io.h"
#include "base/parse_int.h"
#include "base/sys_error.h"
#include "host/paths.h"

namespace host {
namespace {

// The first word of a sysfs attribute as an unsigned decimal number.
base::Result<uint64_t> ReadSysfsNumber(const std::string& path) {
  std::ifstream in(path);
  if (!in) return base::SysError("open", path, errno);
  std::string text;
  in >> text;
  auto value = base::ParseUint(text);
  if (!value.Ok()) return base::Error::Plain(path + ": not a number: \"" + text + "\"");
  return *value;
}

class LinuxDisk : public Disk {
 public:
  LinuxDisk(base::UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  base::Result<DiskGeometry> Geometry() override {
    const std::string dir = Resolve("/sys/block/" + name_);
    auto sectors = ReadSysfsNumber(dir + "/size");
    if (!sectors.Ok()) return sectors.Err();
    auto block_len = ReadSysfsNumber(dir + "/queue/logical_block_size");
    if (!block_len.Ok()) return block_len.Err();
    DiskGeometry g;
    g.block_len = *block_len;
    // sysfs counts 512-byte sectors whatever the logical block length.
    uint64_t bytes = 0;
    // A count of 2^55 sectors or more would wrap to a small capacity, so it is refused.
    if (__builtin_mul_overflow(*sectors, uint64_t{512}, &bytes)) {
      return base::Error::Plain(dir + "/size: value out of range");
    }
    // 8000 sectors are 4096000 bytes, or 1000 blocks of 4096; a remainder shorter than a block is
    // dropped. A block length of 0 gives 0 blocks instead of a division by zero.
    g.num_blocks = g.block_len == 0 ? 0 : bytes / g.block_len;
    return g;
  }

  std::string ReadAt(uint64_t pos, uint64_t len, std::string* out) override {
    // The string gets its full length before the read, so its size says nothing about success;
    // only the returned text does.
    out->assign(len, '\0');
    size_t got = 0;
    if (int err = base::ReadFullAt(fd_.Get(), out->data(), len, pos, &got)) {
      return "pread() failed: " + std::string(std::strerror(err));
    }
    // Reaching the end early sets no error number and shows only as a short count.
    if (got < len) return "pread() failed: unexpected end of file";
    return "";
  }

  uint64_t LengthLimit() override {
    struct stat st {};
    if (fstat(fd_.Get(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    return UINT64_MAX;
  }

 private:
  base::UniqueFd fd_;
  std::string name_;
};

class LinuxDiskAccess : public DiskAccess {
 public:
  // Nothing to do on Linux: the product's controllers are not claimed by a
  // driver that hides their namespaces, so the member drives are already
  // block devices. Another platform has to switch drivers here first.
  void ReleaseProductDriver(std::string* /*out_messages*/) override {}

  base::Result<std::vector<std::string>> EnumDisks() override {
    auto names = ListSysBlock();
    if (!names.Ok()) return names.Err();
    std::vector<std::string> paths;
    for (const auto& n : *names) {
      if (IsScannedDiskName(n)) paths.push_back("/dev/" + n);
    }
    return paths;
  }

  DiskOpNames OpNames() const override { return {"open()", "read()", ""}; }

  base::Result<std::unique_ptr<Disk>> Open(const std::string& dev_path) override {
    if (!dev_path.starts_with("/dev/")) return base::Error::Plain(base::ErrnoText(ENOENT));
    base::UniqueFd fd(open(Resolve(dev_path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return base::Error::Plain(base::ErrnoText(errno));
    // Cutting the five characters of the prefix checked above leaves the sysfs name: /dev/nvme0n1
    // becomes nvme0n1.
    return std::unique_ptr<Disk>(new LinuxDisk(std::move(fd), dev_path.substr(5)));
  }
};

}  // namespace

bool IsScannedDiskName(const std::string& name) {
  // The pattern has to cover the whole name, which keeps partitions out: sda and nvme0n1 match,
  // sda1 and nvme0n1p1 do not.
  static const std::regex kDisk("nvme[0-9]+n[0-9]+|sd[a-z]+");
  return std::regex_match(name, kDisk);
}

base::Result<std::vector<std::string>> ListSysBlock() {
  const std::string dir = Resolve("/sys/block");
  base::UniqueDir d(opendir(dir.c_str()));
  if (!d) return base::SysError("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (dirent* e = readdir(d.Get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (errno != 0) return base::SysError("read", dir, errno);
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<DiskAccess> NewLinuxDiskAccess() { return std::make_unique<LinuxDiskAccess>(); }

}  // namespace host
