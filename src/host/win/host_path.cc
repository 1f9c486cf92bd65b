// Where the fixed locations are on Windows: the daemon's executable, the log
// and the rest of the installation under the directory that the ProgramFiles
// environment variable names; the daemon's configuration and the event
// catalogue at the fixed names the product uses. Linux-only locations (the MD
// configuration, systemd, fstab, sysfs) keep their paths, on the current
// drive, where nothing is found. Paths under ProgramFiles are written with
// forward slashes, which Windows reads alike, so that the code that splits
// paths at '/' (the log's rotation, directory creation) serves both.
#include <cstdlib>

#include "host/paths.h"

namespace host {
namespace {

constexpr std::string_view kWindowsDaemonConfig = R"(C:\Program Files\Vantrel\conf\kavro.conf)";
constexpr std::string_view kWindowsEventCatalogue = "C:/Program Files/Vantrel/l10n/en-us.json";

std::string InstallDir() {
  const char* program_files = std::getenv("ProgramFiles");
  std::string dir = program_files != nullptr ? program_files : "";
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir + "/Vantrel";
}

}  // namespace

std::string HostPath(std::string_view absolute_path) {
  if (absolute_path == fixed::kDaemonConfig) return std::string(kWindowsDaemonConfig);
  if (absolute_path == fixed::kEventCatalogue) return std::string(kWindowsEventCatalogue);
  if (absolute_path == fixed::kDaemonExecutable) return InstallDir() + "/bin/kavro_server.exe";
  if (absolute_path.starts_with(fixed::kInstallDir) &&
      (absolute_path.size() == fixed::kInstallDir.size() ||
       absolute_path[fixed::kInstallDir.size()] == '/')) {
    return InstallDir() + std::string(absolute_path.substr(fixed::kInstallDir.size()));
  }
  return std::string(absolute_path);
}

}  // namespace host
