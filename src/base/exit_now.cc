#include "base/exit_now.h"

#include <unistd.h>

namespace base {

void ExitNow(int status) { _exit(status); }

}  // namespace base
