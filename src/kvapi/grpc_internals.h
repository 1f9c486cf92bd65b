// Every piece of the client that relies on how this distribution's gRPC
// (1.51.1) and protobuf (3.21.12, protoc included) work inside, kept here:
//   - the lazy event engine subclasses gRPC's experimental EventEngine
//     interface and replaces its factory (grpc/event_engine/event_engine.h);
//   - StatusCodeOf (declared in connection.h, beside its callers' other
//     needs) reads a status code as the first member of grpc::Status, whose
//     enumeration gRPC fills with any number the wire carries;
//   - cmake/lazy_descriptors.cmake deletes protoc's registration of the
//     schema's descriptors before main from the generated kavroapi.pb.cc
//     (KAVRO_LAZY_DESCRIPTORS in cmake/startup.cmake);
//   - daemon::EventList (src/kvapi/event_list.cc) calls gRPC's internal
//     BlockingUnaryCall for a reply it decodes itself;
//   - on Windows, the connection gate (src/kvapi/win/connection_gate.cc)
//     replaces gRPC's TCP client through its core's vtable, compiled against
//     that core's own headers, and relies on the TCP connect handshaker
//     passing a connection on only from the client's closure.
// The build fails when one of them no longer holds: the versions are pinned by
// static_asserts in grpc_internals.cc and connection_gate.cc, and the deleted
// line must be found once. After an upgrade, check each piece against the new
// headers and generated code, then move the pins;
// tests/unit/kvapi_grpc_internals_test.cc tests each piece.
#pragma once

namespace kvapi {

// Makes every event engine gRPC creates from now on a lazy one: gRPC's own
// engine, with its thread pool and timer thread, starts only when a task is
// scheduled, which a command's unary calls on the loopback never do. Call
// before the first channel. Does nothing, and says so, when the build turns
// the lever off (KAVRO_LAZY_EVENT_ENGINE).
bool InstallLazyEventEngine();

}  // namespace kvapi
