// <sys/socket.h> for the Windows runtime: the Winsock declarations.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
