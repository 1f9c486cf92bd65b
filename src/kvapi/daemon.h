// The management daemon as the commands see it: one function per KavroAPI
// method they call, messages in, the reply or an error out. Each finds its
// connection itself (root's daemon on the loopback, checked before anything
// is sent, never reconnected: see connection_loopback.h) and fails with code 9
// when there is none. Only the protocol's messages are needed to call them;
// gRPC stays inside kvapi.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/error.h"
#include "kavroapi.pb.h"

namespace kvapi {

// Sets the daemon's port; refuses numbers outside 1 to 65535.
base::Error SetPort(int32_t port);
int32_t Port();

// Closes the connection, if one was opened (on Windows also shutting gRPC
// down, joining its threads). A later call finds none again.
void CloseConnection();

inline constexpr std::chrono::seconds kCallTimeout{300};
using Deadline = std::chrono::system_clock::time_point;
// A call's own deadline, counted from now.
inline Deadline CallDeadline() { return std::chrono::system_clock::now() + kCallTimeout; }

// The gate before a command talks to the daemon: none when root's daemon runs
// on the port and answers Ping with the masked seed. Otherwise code 9, either
// naming the other user who holds the daemon's place or, for everything else,
// "KAVRO service is not running" (IsNotRunning).
base::Error CheckDaemon();
bool IsNotRunning(const base::Error& err);

namespace daemon {

// The methods the commands call: method, request, reply. A call's status
// becomes its error (the daemon's code and message); a request with a text
// that is not valid UTF-8 is refused (code 3) without a call; a reply over
// the client's limit (16 MiB) fails with code 8.
#define KVAPI_DAEMON_METHODS(X)                                                      \
  X(Version, VersionRequest, VersionReply)                                           \
  X(NVMeDriveList, NVMeDriveListRequest, NVMeDriveListReply)                         \
  X(NVMeDriveListPath, NVMeDriveListPathRequest, NVMeDriveListPathReply)             \
  X(PhysicalDriveCreate, PhysicalDriveCreateRequest, PhysicalDriveCreateReply)       \
  X(PhysicalDriveList, PhysicalDriveListRequest, PhysicalDriveListReply)             \
  X(PhysicalDriveListID, PhysicalDriveListIDRequest, PhysicalDriveListIDReply)       \
  X(PhysicalDriveDescribe, PhysicalDriveDescribeRequest, PhysicalDriveDescribeReply) \
  X(PhysicalDriveDelete, PhysicalDriveDeleteRequest, PhysicalDriveDeleteReply)       \
  X(PhysicalDriveReplace, PhysicalDriveReplaceRequest, PhysicalDriveReplaceReply)    \
  X(PhysicalDriveEdit, PhysicalDriveEditRequest, PhysicalDriveEditReply)             \
  X(DriveGroupCreate, DriveGroupCreateRequest, DriveGroupCreateReply)                \
  X(DriveGroupEdit, DriveGroupEditRequest, DriveGroupEditReply)                      \
  X(DriveGroupList, DriveGroupListRequest, DriveGroupListReply)                      \
  X(DriveGroupListID, DriveGroupListIDRequest, DriveGroupListIDReply)                \
  X(DriveGroupDescribe, DriveGroupDescribeRequest, DriveGroupDescribeReply)          \
  X(DriveGroupDelete, DriveGroupDeleteRequest, DriveGroupDeleteReply)                \
  X(VirtualDriveCreate, VirtualDriveCreateRequest, VirtualDriveCreateReply)          \
  X(VirtualDriveList, VirtualDriveListRequest, VirtualDriveListReply)                \
  X(VirtualDriveListID, VirtualDriveListIDRequest, VirtualDriveListIDReply)          \
  X(VirtualDriveDescribe, VirtualDriveDescribeRequest, VirtualDriveDescribeReply)    \
  X(VirtualDriveDelete, VirtualDriveDeleteRequest, VirtualDriveDeleteReply)          \
  X(ConfigEdit, ConfigEditRequest, ConfigEditReply)                                  \
  X(ConfigDescribe, ConfigDescribeRequest, ConfigDescribeReply)                      \
  X(ConfigDelete, ConfigDeleteRequest, ConfigDeleteReply)                            \
  X(EventDelete, EventDeleteRequest, Void)                                           \
  X(CCSetScheduleMode, CCSetScheduleModeRequest, Void)                               \
  X(CCSetPolicy, CCSetPolicyRequest, Void)                                           \
  X(CCSetExcludedDGs, CCSetExcludedDGsRequest, Void)                                 \
  X(CCDescribe, Void, CCDescribeReply)                                               \
  X(CCStartManualTask, CCStartManualTaskRequest, Void)                               \
  X(CCStopCurrentTask, Void, Void)

// NOLINTBEGIN(bugprone-macro-parentheses): Reply is a type
#define KVAPI_DECLARE_METHOD(Method, Request, Reply) \
  base::Error Method(const Request& request, Reply* reply, Deadline deadline = CallDeadline());
KVAPI_DAEMON_METHODS(KVAPI_DECLARE_METHOD)
#undef KVAPI_DECLARE_METHOD
// NOLINTEND(bugprone-macro-parentheses)

// EventList, its reply decoded one event at a time from the received bytes
// (an event log can take a gigabyte, never held twice): each event in reply
// order goes to on_event, which may not keep it (it is reused). Replies up to
// 1 GiB are accepted. A failed call carries the daemon's code and message as
// they are, code 8 included: the command knows how to narrow its listing.
base::Error EventList(const EventListRequest& request,
                      const std::function<void(const EventInfo&)>& on_event,
                      Deadline deadline = CallDeadline());

}  // namespace daemon
}  // namespace kvapi
