#include "platform/Sockets.h"

#include <cerrno>
#include <unistd.h>

namespace platform
{
void startSockets() {}

void cleanupSockets() {}

int closeSocket(SocketHandle socket)
{
    return ::close(socket);
}

int lastSocketError()
{
    return errno;
}

int receiveQueuedDatagrams(SocketHandle socket, char* buffer, std::size_t slotSize, int slots, long* lengths)
{
    if (slots > maxQueuedDatagrams)
        slots = maxQueuedDatagrams;
    if (slots <= 0)
        return 0;
    mmsghdr messages[maxQueuedDatagrams]{};
    iovec parts[maxQueuedDatagrams];
    sockaddr_in senders[maxQueuedDatagrams];
    for (int i = 0; i < slots; ++i)
    {
        parts[i].iov_base = buffer + static_cast<std::size_t>(i) * slotSize;
        parts[i].iov_len = slotSize;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    // Not blocking: a socket reported readable may still have nothing (a datagram with a bad
    // checksum is dropped only when it is read).
    const int count = ::recvmmsg(socket, messages, static_cast<unsigned>(slots), MSG_DONTWAIT, nullptr);
    if (count <= 0)
        return 0;
    for (int i = 0; i < count; ++i)
        lengths[i] = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 ? -1 : static_cast<long>(messages[i].msg_len);
    return count;
}
} // namespace platform
