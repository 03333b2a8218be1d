#pragma once

#include "platform/Sockets.h"

#include <poll.h>

#include <cstddef>
#include <vector>

namespace platform
{
// The sockets a receive loop waits on at once. Built on poll rather than select: an fd_set cannot
// hold descriptors numbered 1024 or above.
class SocketWaitSet
{
public:
    explicit SocketWaitSet(std::size_t limit) : limit(limit) { watched.reserve(limit); }

    void clear() { watched.clear(); }

    // A handle already in the set, and every handle once the set holds `limit`, is left out.
    void add(SocketHandle socket);

    // Waits until a socket of the set is readable or timeoutMilliseconds pass; an empty set still
    // waits. False on a time-out or a failure of the wait.
    bool wait(int timeoutMilliseconds);

    // Whether the last wait reported the socket readable (or in error, which its receive then reports).
    bool isReady(SocketHandle socket) const;

private:
    std::size_t limit;
    std::vector<pollfd> watched;
};
} // namespace platform
