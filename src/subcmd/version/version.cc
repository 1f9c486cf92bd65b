/*
 * Reports the client's version together with the server's and the kernel driver's. A reachable
 * daemon supplies the last two; if it is not running, its executable is run with -v and the driver
 * version stays empty. Any other failed check ends the command with that error. The outcome is
 * passed to the output code on success and failure alike, and its error is returned.
 */
#include "subcmd/version/version.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/build_info.h"
#include "base/quote.h"
#include "host/exec.h"
#include "kvapi/daemon.h"
#include "subcmd/version/daemon_bin.h"

namespace subcmd::version {

kvoutput::Json ToJson(const VersionResult& r) {
  return {{"KavroCtlVersion", r.KavroCtlVersion},
          {"KavroServerVersion", r.KavroServerVersion},
          {"KavroKernelDriverVersion", r.KavroKernelDriverVersion}};
}

// Labels are padded to 30 columns so the values line up: "kavroctl version:" has 17 characters and
// gets 13 spaces.
void PrintVersionResult(cli::Command&, const VersionResult& r) {
  // The daemon's versions (or its executable's output, several lines when
  // it ran without the daemon) keep their line feeds, nothing else raw.
  std::string out =
      fmt::format("{:<30}{}\n", "kavroctl version:", r.KavroCtlVersion) +
      fmt::format("{:<30}{}\n",
                  "kavro_server version:", base::EscapeControls(r.KavroServerVersion, true)) +
      fmt::format("{:<30}{}\n", "kavro kernel driver version:",
                  base::EscapeControls(r.KavroKernelDriverVersion, true));
  std::fwrite(out.data(), 1, out.size(), stdout);
}

namespace {

kvoutput::Outcome Versions(cli::Command& cmd) {
  VersionResult result{build_info::kClientVersion, "", ""};
  const base::Error gate = kvapi::CheckDaemon();
  if (!gate) {
    kvapi::VersionReply reply;
    // Once the check has passed, a failing call is reported as it is, without falling back to the
    // executable.
    if (base::Error err = kvapi::daemon::Version({}, &reply)) return err;
    result.KavroServerVersion = reply.server_version();
    result.KavroKernelDriverVersion = reply.kmod_version();
  } else if (!kvapi::IsNotRunning(gate)) {
    return gate;  // someone else holds the daemon's place: not the daemon's version either
  } else {
    auto out = host::RunProgram(common::KavroServerBin(), {"-v"});
    if (!out.Ok()) return out.Err();
    result.KavroServerVersion = out->output;
  }
  return kvoutput::Outcome::Result(cmd, {}, std::move(result), PrintVersionResult);
}

base::Error Run(cli::Command& cmd, const cli::Args&) {
  const kvoutput::Outcome outcome = Versions(cmd);
  kvoutput::OutputCommandResult(cmd, outcome);
  return outcome.err;
}

}  // namespace

void MakeVersionCmd(cli::Command& cmd) { cmd.run = Run; }

}  // namespace subcmd::version
