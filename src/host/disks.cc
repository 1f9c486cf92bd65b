#include "host/disks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
kv::Result<uint64_t> ReadSysfsNumber(const std::string& path) {
  std::ifstream in(path);
  if (!in) return kv::SysError("open", path, errno);
  std::string text;
  in >> text;
  auto value = kv::ParseUint(text);
  if (!value.Ok()) return kv::Error::Plain(path + ": not a number: \"" + text + "\"");
  return *value;
}

class LinuxDisk : public Disk {
 public:
  LinuxDisk(kv::UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  kv::Result<DiskGeometry> Geometry() override {
    const std::string dir = Resolve("/sys/block/" + name_);
    auto sectors = ReadSysfsNumber(dir + "/size");
    if (!sectors.Ok()) return sectors.Err();
    auto block_len = ReadSysfsNumber(dir + "/queue/logical_block_size");
    if (!block_len.Ok()) return block_len.Err();
    DiskGeometry g;
    g.block_len = *block_len;
    // sysfs counts 512-byte sectors whatever the logical block length.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(*sectors, uint64_t{512}, &bytes)) {
      return kv::Error::Plain(dir + "/size: value out of range");
    }
    g.num_blocks = g.block_len == 0 ? 0 : bytes / g.block_len;
    return g;
  }

  std::string ReadAt(uint64_t pos, uint64_t len, std::string* out) override {
    out->assign(len, '\0');
    size_t got = 0;
    if (int err = kv::ReadFullAt(fd_.Get(), out->data(), len, pos, &got)) {
      return "pread() failed: " + std::string(std::strerror(err));
    }
    if (got < len) return "pread() failed: unexpected end of file";
    return "";
  }

  uint64_t LengthLimit() override {
    struct stat st {};
    if (fstat(fd_.Get(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    return UINT64_MAX;
  }

 private:
  kv::UniqueFd fd_;
  std::string name_;
};

class LinuxDiskAccess : public DiskAccess {
 public:
  // Nothing to do on Linux: the product's controllers are not claimed by a
  // driver that hides their namespaces, so the member drives are already
  // block devices. Another platform has to switch drivers here first.
  void ReleaseProductDriver(std::string* /*out_messages*/) override {}

  kv::Result<std::vector<std::string>> EnumDisks() override {
    const std::string dir = Resolve("/sys/block");
    kv::UniqueDir d(opendir(dir.c_str()));
    if (!d) return kv::SysError("open", dir, errno);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = readdir(d.Get())) {
      std::string name = e->d_name;
      if (IsScannedDiskName(name)) names.push_back(name);
    }
    if (errno != 0) return kv::SysError("read", dir, errno);
    std::sort(names.begin(), names.end(), DiskNameLess);
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& n : names) paths.push_back("/dev/" + n);
    return paths;
  }

  DiskOpNames OpNames() const override { return {"open()", "read()", ""}; }

  kv::Result<std::unique_ptr<Disk>> Open(const std::string& dev_path) override {
    if (!dev_path.starts_with("/dev/")) return kv::Error::Plain(kv::ErrnoText(ENOENT));
    kv::UniqueFd fd(open(Resolve(dev_path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return kv::Error::Plain(kv::ErrnoText(errno));
    return std::unique_ptr<Disk>(new LinuxDisk(std::move(fd), dev_path.substr(5)));
  }
};

}  // namespace

bool IsScannedDiskName(const std::string& name) {
  static const std::regex kDisk("nvme[0-9]+n[0-9]+|sd[a-z]+");
  return std::regex_match(name, kDisk);
}

bool DiskNameLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string_view da(a.data() + i, ie - i), db(b.data() + j, je - j);
      while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
      while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

std::unique_ptr<DiskAccess> NewLinuxDiskAccess() { return std::make_unique<LinuxDiskAccess>(); }

}  // namespace host
