// The gate relies on gRPC's core (src/core, the headers of the same source
// package, installed into the Windows stack by scripts/windows-deps.sh): its
// pluggable TCP client (grpc_set_tcp_client_impl), the Windows one it wraps,
// and the TCP connect handshaker, which hands a connection on to the HTTP/2
// transport only when the client's closure runs. See src/kvapi/grpc_internals.h.
#include "kvapi/win/connection_gate.h"

#include <grpc/support/port_platform.h>
// After port_platform.h, which brings in winsock2.h.
#include <grpcpp/version_info.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kvapi/daemon_search.h"
#include "src/core/lib/address_utils/parse_address.h"
#include "src/core/lib/address_utils/sockaddr_utils.h"
#include "src/core/lib/iomgr/closure.h"
#include "src/core/lib/iomgr/endpoint.h"
#include "src/core/lib/iomgr/exec_ctx.h"
#include "src/core/lib/iomgr/tcp_client.h"
#include "src/core/lib/uri/uri_parser.h"

static_assert(std::string_view(GRPC_CPP_VERSION_STRING) == "1.51.1",
              "gRPC changed: check src/kvapi/win/connection_gate.cc against it");

// gRPC's own TCP client on Windows (src/core/lib/iomgr/tcp_client_windows.cc),
// declared there as iomgr_windows.cc declares it.
extern grpc_tcp_client_vtable grpc_windows_tcp_client_vtable;

namespace kvapi::win {
namespace {

struct Gate {
  std::mutex mu;
  bool open = false;  // one connection may pass
  uint16_t port = 0;
  base::Error refusal;
};

Gate& TheGate() {
  static auto* gate = new Gate;  // used by gRPC's threads until the process ends
  return *gate;
}

// One connection let through: the Windows client fills connected, and
// OnConnected checks it before the handshaker's closure gets it.
struct Attempt {
  grpc_closure checked{};
  grpc_closure* on_done = nullptr;
  grpc_endpoint** endpoint = nullptr;  // the handshaker's
  grpc_endpoint* connected = nullptr;
  uint16_t port = 0;
};

// An address as gRPC names an endpoint's ends ("ipv4:127.0.0.1:50056",
// "ipv6:%5B::1%5D:50056"), as the socket tables spell it.
bool ParseEnd(absl::string_view text, host::SocketAddress* address, uint16_t* port) {
  const absl::StatusOr<grpc_core::URI> uri = grpc_core::URI::Parse(text);
  grpc_resolved_address resolved;
  if (!uri.ok() || !grpc_parse_uri(*uri, &resolved)) return false;
  const auto* sa = reinterpret_cast<const sockaddr*>(resolved.addr);
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    *address = host::Ipv4Address(b[0], b[1], b[2], b[3]);
  } else if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::memcpy(address->data(), &in6->sin6_addr, 16);
  } else {
    return false;
  }
  *port = static_cast<uint16_t>(grpc_sockaddr_get_port(&resolved));
  return true;
}

// This process's end of the connection, as the socket tables show it.
std::optional<host::SocketEntry> OwnEnd(grpc_endpoint* ep) {
  host::SocketEntry own;
  own.state = host::kTcpEstablished;
  if (!ParseEnd(grpc_endpoint_get_local_address(ep), &own.local_address, &own.local_port) ||
      !ParseEnd(grpc_endpoint_get_peer(ep), &own.remote_address, &own.remote_port)) {
    return std::nullopt;
  }
  return own;
}

void OnConnected(void* arg, grpc_error_handle error) {
  std::unique_ptr<Attempt> attempt(static_cast<Attempt*>(arg));
  if (error.ok() && attempt->connected != nullptr) {
    const base::Error refused = CheckOtherEnd(OwnEnd(attempt->connected), attempt->port);
    if (refused) {
      error = GRPC_ERROR_CREATE(refused.Message());
      grpc_endpoint_shutdown(attempt->connected, error);
      grpc_endpoint_destroy(attempt->connected);
      attempt->connected = nullptr;
      if (refused.HasCode()) {
        Gate& gate = TheGate();
        std::lock_guard lock(gate.mu);
        gate.refusal = refused;
      }
    }
  }
  *attempt->endpoint = attempt->connected;
  grpc_core::ExecCtx::Run(DEBUG_LOCATION, attempt->on_done, error);
}

int64_t Connect(grpc_closure* on_done, grpc_endpoint** endpoint,
                grpc_pollset_set* interested_parties,
                const grpc_event_engine::experimental::EndpointConfig& config,
                const grpc_resolved_address* addr, grpc_core::Timestamp deadline) {
  *endpoint = nullptr;
  auto attempt = std::make_unique<Attempt>();
  {
    Gate& gate = TheGate();
    std::lock_guard lock(gate.mu);
    const bool allowed = gate.open && grpc_sockaddr_get_port(addr) == gate.port;
    gate.open = false;
    if (!allowed) {
      grpc_core::ExecCtx::Run(
          DEBUG_LOCATION, on_done,
          GRPC_ERROR_CREATE("no new connection: kavroctl calls the daemon only on the "
                            "connection it checked"));
      return 0;
    }
    attempt->port = gate.port;
  }
  attempt->on_done = on_done;
  attempt->endpoint = endpoint;
  Attempt* a = attempt.release();  // OnConnected owns it
  GRPC_CLOSURE_INIT(&a->checked, OnConnected, a, grpc_schedule_on_exec_ctx);
  return grpc_windows_tcp_client_vtable.connect(&a->checked, &a->connected, interested_parties,
                                                config, addr, deadline);
}

// The Windows client cancels nothing (its closure always runs, and frees the
// attempt); should it ever, the attempt would stay allocated, not be used.
bool CancelConnect(int64_t handle) { return grpc_windows_tcp_client_vtable.cancel_connect(handle); }

grpc_tcp_client_vtable g_gated_client = {Connect, CancelConnect};

}  // namespace

void AllowOneConnection(uint16_t port) {
  static const bool kInstalled = (grpc_set_tcp_client_impl(&g_gated_client), true);
  (void)kInstalled;
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mu);
  gate.open = true;
  gate.port = port;
  gate.refusal = {};
}

base::Error LastRefusal() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mu);
  return gate.refusal;
}

}  // namespace kvapi::win
