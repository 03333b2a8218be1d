#include "platform/SocketWaitSet.h"

#include <algorithm>

namespace platform
{
void SocketWaitSet::add(SocketHandle socket)
{
    if (watched.size() == limit)
        return;
    if (std::none_of(watched.begin(), watched.end(), [socket](const pollfd& p) { return p.fd == socket; }))
        watched.push_back({socket, POLLIN, 0});
}

bool SocketWaitSet::wait(int timeoutMilliseconds)
{
    return ::poll(watched.data(), watched.size(), timeoutMilliseconds) > 0;
}

bool SocketWaitSet::isReady(SocketHandle socket) const
{
    return std::any_of(watched.begin(), watched.end(),
                       [socket](const pollfd& p) { return p.fd == socket && p.revents != 0; });
}
} // namespace platform
