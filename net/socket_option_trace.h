#pragma once
// Sets a socket option where a failure is no reason to give up: it is only
// traced, under the class that asked ("NetTcpEndPoint", "NetTcpTransport").

#include "net/socket_calls.h"

// optionName as the trace shows it ("SO_SNDBUF", "IPV6_V6ONLY" ...).
void SetOptionOrTrace(const char* className, int socket, SocketOption option,
                      const char* optionName, int value);
