#include "base/error.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void DieOnValueOfError(const Error& err) {
  std::fprintf(stderr, "internal error: value of a failed result read (%s)\n",
               err.Message().c_str());
  std::abort();
}

}  // namespace base
