#include "subcmd/restore/windows_disks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace subcmd::restore {
namespace {

using windowslib::Api;
using windowslib::Handle;

class WindowsDisk : public host::Disk {
 public:
  WindowsDisk(Api& api, Handle h) : api_(api), h_(h) {}
  ~WindowsDisk() override { api_.Close(h_); }
  WindowsDisk(const WindowsDisk&) = delete;
  WindowsDisk& operator=(const WindowsDisk&) = delete;

  base::Result<host::DiskGeometry> Geometry() override {
    std::string messages;
    auto capacity = windowslib::QueryDiskSizeByHandle(api_, h_, &messages);
    std::fputs(messages.c_str(), stdout);
    if (!capacity.Ok()) return capacity.Err();
    return host::DiskGeometry{capacity->block_length, capacity->number_of_blocks};
  }

  std::string ReadAt(uint64_t pos, uint64_t len, std::string* out) override {
    if (base::Error err = windowslib::SeekFile(api_, h_, pos)) {
      return "SeekFile() failed: " + err.Message();
    }
    out->assign(len, '\0');
    uint64_t done = 0;
    while (done < len) {
      auto n = api_.Read(h_, out->data() + done, len - done);
      if (!n.Ok()) return "ReadFile() failed: " + n.Err().Message();
      if (*n == 0) return "ReadFile() failed: unexpected end of file";
      done += *n;
    }
    return "";
  }

  uint64_t LengthLimit() override { return UINT64_MAX; }

 private:
  Api& api_;
  Handle h_;
};

class WindowsDiskAccess : public host::DiskAccess {
 public:
  explicit WindowsDiskAccess(std::unique_ptr<Api> api) : api_(std::move(api)) {}

  void ReleaseProductDriver(std::string* out_messages) override {
    windowslib::FindAndUnbindDriver(*api_, windowslib::kProductDriver, out_messages);
  }

  base::Result<std::vector<std::string>> EnumDisks() override {
    std::string messages;
    auto drives = windowslib::EnumPhysicalDrives(*api_, &messages);
    std::fputs(messages.c_str(), stdout);
    return drives;
  }

  base::Result<std::unique_ptr<host::Disk>> Open(const std::string& dev_path) override {
    auto h = api_->OpenForRead(dev_path);
    if (!h.Ok()) return h.Err();
    return std::unique_ptr<host::Disk>(new WindowsDisk(*api_, *h));
  }

  host::DiskOpNames OpNames() const override {
    return {"CreateFile()", "QueryDiskSizeByHandle()", "SeekFile()"};
  }

 private:
  std::unique_ptr<Api> api_;
};

}  // namespace

std::unique_ptr<host::DiskAccess> NewWindowsDiskAccess(std::unique_ptr<windowslib::Api> api) {
  return std::make_unique<WindowsDiskAccess>(std::move(api));
}

}  // namespace subcmd::restore
