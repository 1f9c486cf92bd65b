// kavro_server: a simulator of the management daemon on 127.0.0.1.
#include <grpcpp/grpcpp.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/recorder.h"
#include "sim/service.h"

namespace {

constexpr const char* kUsage =
    "Usage: kavro_server [options]\n"
    "  -v                 print the version and exit\n"
    "  --port N           TCP port on 127.0.0.1 (default 50056)\n"
    "  --record FILE      append one JSON line per received call to FILE\n"
    "  --ping-echo        answer Ping with the seed unchanged (a foreign listener)\n";

struct Options {
  // The usage text repeats this default, so the two must change together.
  int port = 50056;
  std::string record;
  sim::ServiceOptions service;
};

// Text after the number fails ("80x"), as do values out of range ("0", "70000"). A number too
// large for long is clamped by strtol and then fails the range check. The port is left as it was
// on failure.
bool ParsePort(const std::string& text, int* port) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 1 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

// Returns -1 to go on, else the exit status.
int ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances i past the value, so the loop does not read it as an option. The next argument is
    // taken whatever it looks like: "--record --ping-echo" records to a file named --ping-echo.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-v" || a == "--version") {
      std::printf("kavro_server version %s\n", sim::SimulatorVersion().c_str());
      return 0;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--port") {
      if (!value(&v) || !ParsePort(v, &o->port)) {
        std::fprintf(stderr, "kavro_server: --port needs a number from 1 to 65535\n");
        return 2;
      }
    } else if (a == "--record") {
      if (!value(&o->record)) {
        std::fprintf(stderr, "kavro_server: --record needs a file\n");
        return 2;
      }
    } else if (a == "--ping-echo") {
      o->service.ping_echo = true;
    } else {
      std::fprintf(stderr, "kavro_server: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // Help and version exit with 0, so 0 cannot mean go on.
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int rc = ParseArgs(argc, argv, &options); rc >= 0) return rc;

  // Signals are taken by one thread that shuts the server down cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Must come before any thread starts, since new threads inherit the mask. A thread with these
  // signals unblocked could take one with its default action and end the process without a
  // shutdown.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The service and the recorder are declared before the server, so they are destroyed after it.
  // The server uses both through plain pointers and must not outlive them.
  sim::Service service(options.service);
  std::unique_ptr<sim::Recorder> recorder;
  grpc::ServerBuilder builder;
  std::string address = "127.0.0.1:" + std::to_string(options.port);
  builder.AddListeningPort(address, grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  if (!options.record.empty()) {
    recorder = std::make_unique<sim::Recorder>(options.record);
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> creators;
    creators.push_back(std::make_unique<sim::RecordingInterceptorFactory>(recorder.get()));
    builder.experimental().SetInterceptorCreators(std::move(creators));
  }
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  // A port that cannot be bound shows up here as a null server, not at AddListeningPort.
  if (!server) {
    std::fprintf(stderr, "kavro_server: cannot listen on %s\n", address.c_str());
    return 1;
  }
  std::fprintf(stderr, "kavro_server: listening on %s\n", address.c_str());

  // sigwait takes the blocked signal in an ordinary thread, where Shutdown may be called; a signal
  // handler could not do that. Calls still running after 2 seconds are cancelled.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  });
  server->Wait();
  // The thread refers to signals and server, so it has to end before they go out of scope.
  waiter.join();
  return 0;
}
