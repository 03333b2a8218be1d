#pragma once

// The few socket calls whose names and behaviour differ between Windows Sockets and POSIX.
// Everything else (socket, bind, setsockopt, select, recvfrom, sendto) has the same shape on both
// and is called directly, through the headers this file includes.

#include <arpa/inet.h>
#include <cstddef>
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

// Largest number of datagrams that receiveQueuedDatagrams takes in one call. Linux takes them with
// one recvmmsg; a system without it would loop over non-blocking receives until one fails.
constexpr int maxQueuedDatagrams = 16;

// Takes, without waiting, the datagrams already queued on the socket, up to `slots` (at most
// maxQueuedDatagrams) of them in one system call, in arrival order, each into its own `slotSize`
// bytes of `buffer`: datagram i starts at buffer + i * slotSize and lengths[i] is its length, or -1
// for one that did not fit its slot (it is dropped). Returns how many were taken; 0 when none was
// queued or the receive failed. The senders' addresses are read and not kept.
int receiveQueuedDatagrams(SocketHandle socket, char* buffer, std::size_t slotSize, int slots, long* lengths);
} // namespace platform
