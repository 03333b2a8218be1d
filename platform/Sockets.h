#pragma once

// The few socket calls whose names and behaviour differ between Windows Sockets and POSIX.
// Everything else (socket, bind, setsockopt, select, recvfrom, sendto) has the same shape on both
// and is called directly, through the headers this file includes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace platform
{
using SocketHandle = int;
constexpr SocketHandle invalidSocket = -1;

// Windows needs start-up and clean-up around socket use; they come in pairs so that a Windows build
// can fill them. Here they do nothing.
void startSockets();
void cleanupSockets();

// Closes the handle; 0 on success.
int closeSocket(SocketHandle socket);

// The calling thread's error code of the last failed socket call.
int lastSocketError();
} // namespace platform
