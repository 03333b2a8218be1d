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
} // namespace platform
