#pragma once

#include "platform/Sockets.h"

#include <string>

class OscPacketWriter;

// Sends finished OSC packets as UDP datagrams to one IPv4 destination. Fire and forget.
class THOscRemoteClient
{
public:
    THOscRemoteClient();
    virtual ~THOscRemoteClient();

    THOscRemoteClient(const THOscRemoteClient&) = delete;
    THOscRemoteClient& operator=(const THOscRemoteClient&) = delete;

    // Makes a new socket and sets the destination. The address text is not checked: text that is no
    // dotted IPv4 address gives 255.255.255.255. Only the low 16 bits of port are used.
    bool connect(const std::string& ip, int port);
    // Sends the writer's bytes as one datagram, making a socket first if there is none.
    void send(const OscPacketWriter& writer);
    void close();
    // Stores the calling thread's last socket error in lastError and returns it.
    int storeLastError();

private:
    sockaddr_in destination{};
    platform::SocketHandle udpSocket = platform::invalidSocket;

public:
    int lastError = 0;

private:
    bool makeSocket();
};
