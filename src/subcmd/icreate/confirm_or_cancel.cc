#include "subcmd/icreate/confirm_or_cancel.h"

#include <cstdio>

#include "host/terminal/prompt.h"

namespace subcmd::icreate {

base::Error ConfirmOrCancel(const std::string& question) {
  auto confirmed = host::terminal::Confirm(question, false);
  if (!confirmed.Ok()) {
    std::printf("%s\n", confirmed.Err().Message().c_str());
    std::fflush(stdout);
  }
  if (!confirmed.Ok() || !*confirmed) return base::CanceledError("operation canceled");
  return {};
}

}  // namespace subcmd::icreate
