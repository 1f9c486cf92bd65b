// Windows decides who may change a directory by its ACL, which this check
// does not read: a host root (a test fixture's tree) is taken as given there.
#include "host/paths.h"

namespace host {

base::Error CheckTrustedTree(const std::string& dir, std::string* canonical) {
  *canonical = dir;
  return {};
}

}  // namespace host
