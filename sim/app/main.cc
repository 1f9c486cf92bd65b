// kavro_server: a simulator of the management daemon on 127.0.0.1.
#include <grpcpp/grpcpp.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/parse_int.h"
#include "sim/common/clock.h"
#include "sim/events/catalogue.h"
#include "sim/model/model.h"
#include "sim/service/faults.h"
#include "sim/service/recorder.h"
#include "sim/service/service.h"
#include "sim/store/inventory.h"

namespace {

// Turns the command line into options, builds the simulator from them and serves gRPC on the
// loopback address until SIGTERM or SIGINT. Fault rules, the record file and the inventory are
// checked before the model starts, and the port is bound last, so a client that connects finds a
// started model. The model, faults and recorder are locals of main handed on by pointer, so they
// are declared before the server and outlive it. Exit status 2 means refused options, 1 a model or
// port that could not start, 0 a normal end.
constexpr const char* kUsage =
    "Usage: kavro_server [options]\n"
    "  -v                 print the version and exit\n"
    "  --port N           TCP port on 127.0.0.1 (default 50056; 0 picks a free one,\n"
    "                     named on the \"listening on\" line)\n"
    "  --state-dir DIR    state directory, laid out as a host tree (default ./kavro_state):\n"
    "                     etc/kavro/kavro.conf, events.jsonl, dev/<drive> images,\n"
    "                     sys/block/<drive>/..., opt/vantrel/l10n/en-us.json\n"
    "  --drives N         simulate N NVMe drives /dev/nvme0n1... (default 8, 0-128)\n"
    "  --inventory FILE   drives (and NVMe-oF ports) from a JSON file instead\n"
    "  --time-scale F     simulated seconds per wall-clock second for rebuild,\n"
    "                     initialisation and consistency checks (default 1;\n"
    "                     0 freezes progress, large values finish at once)\n"
    "  --fault RULE       answer a method otherwise (repeatable):\n"
    "                     Method=CODE:MESSAGE, Method=delay:MS, Method=crash; Method * for all\n"
    "  --record FILE      append one JSON line per received call to FILE (mode 0600;\n"
    "                     SED keys recorded as a placeholder)\n"
    "  --seed-events N    replace the event log by N synthetic events over the\n"
    "                     last 30 days (0-10000000)\n"
    "  --ping-echo        answer Ping with the seed unchanged (a foreign listener)\n"
    "  --print-catalogue  print the event catalogue (en-us.json) and exit\n";

struct Options {
  int port = 50056;
  std::string record;
  std::string state_dir = "./kavro_state";
  int drives = 8;
  // Tells an explicit "--drives 8" from the default of 8, so that the clash with --inventory can
  // be seen.
  bool drives_given = false;
  std::string inventory;
  double time_scale = 1.0;
  uint64_t seed_events = 0;
  // Kept as raw text here; main parses them once the whole command line has been accepted.
  std::vector<std::string> faults;
  sim::ServiceOptions service;
};

// A decimal number from 0 to max, digits only.
template <class T>
bool ParseUpTo(const std::string& text, uint64_t max, T* out) {
  // The range is tested before the cast, so a number too large for T is refused, not cut short:
  // 70000 with max 65535 fails. On failure *out keeps its old value.
  auto v = base::ParseUint(text);
  if (!v.Ok() || *v > max) return false;
  *out = static_cast<T>(*v);
  return true;
}

bool ParseScale(const std::string& text, double* out) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so a stale value would refuse a good
  // number.
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test: strtod consumes nothing, *end is then the terminating null, and
  // "" would pass as 0. strtod also accepts "inf" and "nan", which isfinite refuses; "1e3" is
  // accepted as 1000.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

// Returns -1 to go on, else the exit status.
int ParseArgs(int argc, char** argv, Options* o) {
  // Options take effect from left to right and the printing ones return at once, so "-v --port x"
  // prints the version while "--port x -v" fails with 2. A repeated option overwrites its earlier
  // value, except --fault, which collects.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the value by moving i past it, even when it begins with a dash.
    // False means the command line ended.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto fail = [&](const char* msg) {
      std::fprintf(stderr, "kavro_server: %s\n", msg);
      return 2;
    };
    std::string v;
    if (a == "-v" || a == "--version") {
      std::printf("kavro_server version %s\n", sim::SimulatorVersion().c_str());
      return 0;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--print-catalogue") {
      std::fputs(sim::CatalogueJson().c_str(), stdout);
      return 0;
    } else if (a == "--port") {
      if (!value(&v) || !ParseUpTo(v, 65535, &o->port)) {
        return fail("--port needs a number from 0 to 65535");
      }
    } else if (a == "--record") {
      if (!value(&o->record)) return fail("--record needs a file");
    } else if (a == "--state-dir") {
      if (!value(&o->state_dir) || o->state_dir.empty())
        return fail("--state-dir needs a directory");
    } else if (a == "--drives") {
      // The bound comes from kMaxDrives, but this message and kUsage spell out 128, so all three
      // must change together.
      if (!value(&v) || !ParseUpTo(v, sim::kMaxDrives, &o->drives)) {
        return fail("--drives needs a number from 0 to 128");
      }
      o->drives_given = true;
    } else if (a == "--inventory") {
      if (!value(&o->inventory)) return fail("--inventory needs a file");
    } else if (a == "--time-scale") {
      if (!value(&v) || !ParseScale(v, &o->time_scale)) {
        return fail("--time-scale needs a number of 0 or more");
      }
    } else if (a == "--seed-events") {
      if (!value(&v) || !ParseUpTo(v, 10000000, &o->seed_events)) {
        return fail("--seed-events needs a number from 0 to 10000000");
      }
    } else if (a == "--fault") {
      if (!value(&v)) return fail("--fault needs a rule");
      o->faults.push_back(v);
    } else if (a == "--ping-echo") {
      o->service.ping_echo = true;
    } else {
      std::fprintf(stderr, "kavro_server: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // Tested after the loop so that the order of the two options does not matter.
  if (o->drives_given && !o->inventory.empty()) {
    std::fprintf(stderr, "kavro_server: give --drives or --inventory, not both\n");
    return 2;
  }
  return -1;
}

// The model's options from the command line's: the inventory read, the
// state directory made absolute.
base::Result<sim::ModelOptions> MakeModelOptions(const Options& options) {
  sim::ModelOptions model_options;
  if (!options.inventory.empty()) {
    auto inv = sim::LoadInventoryFile(options.inventory);
    if (!inv.Ok()) return inv.Err();
    model_options.inventory = std::move(*inv);
  } else {
    model_options.inventory = sim::DefaultInventory(options.drives);
  }
  std::error_code ec;
  // The error_code overload reports failure instead of throwing; the path is then used as given.
  // Normalising works on the text alone: "./kavro_state" started from /tmp becomes
  // "/tmp/kavro_state".
  std::filesystem::path state = std::filesystem::absolute(options.state_dir, ec);
  model_options.state_dir = ec ? options.state_dir : state.lexically_normal().string();
  model_options.time_scale = options.time_scale;
  model_options.seed_events = options.seed_events;
  model_options.version = sim::SimulatorVersion();
  return model_options;
}

// The server on 127.0.0.1:port (0: a free port, named in *bound_port),
// recording calls when a recorder is given; nullptr when the port is taken.
std::unique_ptr<grpc::Server> Listen(int port, sim::Service* service, sim::Recorder* recorder,
                                     int* bound_port) {
  grpc::ServerBuilder builder;
  // gRPC sets SO_REUSEPORT by default, so a second simulator would share the
  // port and clients would reach either state at random: own it or fail.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(),
                           bound_port);
  builder.RegisterService(service);
  if (recorder) {
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> creators;
    creators.push_back(std::make_unique<sim::RecordingInterceptorFactory>(recorder));
    builder.experimental().SetInterceptorCreators(std::move(creators));
  }
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  // gRPC reports a failed bind through a bound port of 0, so the server pointer alone is not
  // enough. A requested 50056 must come back as 50056; a requested 0 accepts whatever nonzero port
  // was chosen.
  if (!server || *bound_port == 0 || (port != 0 && *bound_port != port)) return nullptr;
  return server;
}

// How long the calls in flight at a SIGTERM or SIGINT have to finish. Then
// the fault delays still sleeping end (those calls answer UNAVAILABLE), and
// what still runs a moment later gRPC cancels.
constexpr std::chrono::milliseconds kShutdownGrace{2000};
// Leaves calls released by EndDelays time to answer: delays end 2000 ms after the signal is taken,
// cancellation follows at 2250 ms.
constexpr std::chrono::milliseconds kCancelAfterGrace{250};

// Stops taking calls and lets those in flight finish within the grace
// period. A call held by "delay:600000" would otherwise keep the process for
// ten minutes: the shutdown waits for every handler to return.
void ShutDown(grpc::Server* server, sim::Faults* faults) {
  const auto grace_ends = std::chrono::system_clock::now() + kShutdownGrace;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // Shutdown blocks this thread, so another one has to end the delays when the grace period runs
  // out. The predicate covers spurious wake-ups and a shutdown that finishes before the wait
  // begins.
  std::thread breaker([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_until(lock, grace_ends, [&] { return done; })) faults->EndDelays();
  });
  server->Shutdown(grace_ends + kCancelAfterGrace);
  {
    // Set under the lock so that the breaker cannot miss it between testing done and going to
    // sleep; it would then wait out the grace period.
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  cv.notify_one();
  // The breaker uses mu, cv and done on this stack, so it must end before they do.
  breaker.join();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int rc = ParseArgs(argc, argv, &options); rc >= 0) return rc;

  sim::Faults faults;
  for (const std::string& rule : options.faults) {
    if (auto e = faults.Add(rule)) {
      std::fprintf(stderr, "kavro_server: %s\n", e.Message().c_str());
      return 2;
    }
  }
  std::unique_ptr<sim::Recorder> recorder;
  if (!options.record.empty()) {
    recorder = std::make_unique<sim::Recorder>(options.record);
    if (auto e = recorder->Check()) {
      std::fprintf(stderr, "kavro_server: %s\n", e.Message().c_str());
      return 2;
    }
  }
  auto model_options = MakeModelOptions(options);
  if (!model_options.Ok()) {
    std::fprintf(stderr, "kavro_server: %s\n", model_options.Err().Message().c_str());
    return 2;
  }
  std::error_code ec;
  const std::string shown_state = std::filesystem::absolute(options.state_dir, ec).string();

  // Signals are taken by one thread that shuts the server down cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before this function starts any thread, because new threads inherit the mask.
  // Otherwise a signal could reach a gRPC thread and kill the process by its default action
  // instead of waking sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  sim::SystemClock clock;
  sim::Model model(std::move(*model_options), &clock);
  if (auto e = model.Start()) {
    std::fprintf(stderr, "kavro_server: %s\n", e.Message().c_str());
    return 1;
  }
  sim::Service service(options.service, &model, &faults);
  int bound_port = 0;
  // Declared after service so that it is destroyed first, while the service it calls still exists.
  std::unique_ptr<grpc::Server> server =
      Listen(options.port, &service, recorder.get(), &bound_port);
  if (!server) {
    std::fprintf(stderr,
                 "kavro_server: cannot listen on 127.0.0.1:%d: the port is in use or not "
                 "available; stop what holds it or choose another with --port\n",
                 options.port);
    return 1;
  }
  // With --port 0 the kernel chose the port: this line is how callers learn it.
  std::string bound = "127.0.0.1:" + std::to_string(bound_port);
  std::fprintf(stderr, "kavro_server: listening on %s, state in %s\n", bound.c_str(),
               shown_state.c_str());

  // Takes one signal only. A second one stays blocked and pending, so it does not cut the grace
  // period short.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    ShutDown(server.get(), &faults);
  });
  server->Wait();
  // Wait can return while ShutDown is still joining its breaker, which uses faults; the join keeps
  // main's locals alive until then.
  waiter.join();
  return 0;
}
