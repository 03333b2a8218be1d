#include "osc/THOscRemoteClient.h"

#include "osc/OscPacketWriter.h"

#include <cstdint>
#include <cstring>

THOscRemoteClient::THOscRemoteClient()
{
    platform::startSockets();
}

THOscRemoteClient::~THOscRemoteClient()
{
    close();
    platform::cleanupSockets();
}

bool THOscRemoteClient::makeSocket()
{
    udpSocket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (udpSocket == platform::invalidSocket)
    {
        storeLastError();
        return false;
    }
    return true;
}

bool THOscRemoteClient::connect(const std::string& ip, int port)
{
    close();
    if (!makeSocket())
        return false;
    lastError = 0;
    std::memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
    destination.sin_addr.s_addr = inet_addr(ip.c_str());
    return true;
}

void THOscRemoteClient::send(const OscPacketWriter& writer)
{
    if (udpSocket == platform::invalidSocket && !makeSocket())
        return;
    // Fire and forget: a failed send is not recorded.
    ::sendto(udpSocket, writer.data(), static_cast<int>(writer.size()), 0,
             reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

void THOscRemoteClient::close()
{
    if (udpSocket == platform::invalidSocket)
        return;
    platform::closeSocket(udpSocket);
    udpSocket = platform::invalidSocket;
}

int THOscRemoteClient::storeLastError()
{
    lastError = platform::lastSocketError();
    return lastError;
}
