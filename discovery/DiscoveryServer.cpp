#include "discovery/DiscoveryServer.h"

#include "discovery/DiscoveryDatagram.h"
#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"
#include "platform/SocketWaitSet.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace thdiscovery
{
namespace
{
constexpr std::int64_t announceIntervalNs = 500'000'000;
constexpr std::int64_t expiryNs = 2'000'000'000;
constexpr int receiveWaitMs = 100;
constexpr std::size_t maxWaitedSockets = 64;
constexpr std::int32_t retryRefreshes = 5;
constexpr std::int32_t loopbackPseudoIndex = -2;
constexpr std::uint32_t loopbackAddress = 0x7F000001;

sockaddr_in makeAddress(std::uint32_t hostOrderAddress, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    return address;
}

bool hasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

void closeEntries(std::vector<Server::SocketEntry>& entries)
{
    for (auto& entry : entries)
    {
        if (entry.socket != platform::invalidSocket)
            platform::closeSocket(entry.socket);
        entry.socket = platform::invalidSocket;
    }
    entries.clear();
}
} // namespace

Server::Server() : Server(ServerSettings{}) {}

Server::Server(ServerSettings settings)
    : clock(std::move(settings.clock)),
      refreshIntervalMs(settings.refreshIntervalMs),
      sendBuffer(discoveryDatagramLimit),
      receiveBuffer(discoveryDatagramLimit)
{
    platform::startSockets();
    if (!clock)
    {
        clock = [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
        };
    }
    const std::uint16_t destinationPort = settings.destinationPort != 0 ? settings.destinationPort : settings.port;
    destinationAddress = makeAddress(settings.destinationAddress, destinationPort);
    bindAddress = makeAddress(INADDR_ANY, settings.port);
    noSocket.socket = platform::invalidSocket;
    // Far enough back for the first pass to refresh.
    lastRefreshNs = nowNs() - refreshIntervalMs * 1'000'000 - 1;
    // Started last: the loop uses every member above.
    thread = std::thread(&Server::threadLoop, this);
}

Server::~Server()
{
    stop();
    platform::cleanupSockets();
}

std::int64_t Server::nowNs() const
{
    return clock();
}

void Server::stop()
{
    if (!stopRequested.exchange(true))
        thread.join();
    closeSockets();
    discoveredServices.clear();
}

void Server::threadLoop()
{
    while (!stopRequested.load())
    {
        if (nowNs() - lastRefreshNs > refreshIntervalMs * 1'000'000)
            refreshInterfaces();
        announceServices();
        pollOnce();
        expireServices();
    }
}

void Server::refreshInterfaces()
{
    lastRefreshNs = nowNs();
    std::vector<NetworkInterfaceInfo> current = getSortedNetworkInterfaces();
    if (retryCountdown > 0)
        --retryCountdown;
    if (networkInterfaceListsDiffer(current, interfaces) || !socketsOpened || retryCountdown == 0)
    {
        closeSockets();
        interfaces = std::move(current);
        socketsOpened = true;
        retryCountdown = openSockets() ? -1 : retryRefreshes;
    }
}

bool Server::openSockets()
{
    NetworkInterfaceInfo loopbackPseudoInterface;
    loopbackPseudoInterface.index = loopbackPseudoIndex;
    loopbackPseudoInterface.isUp = true;
    loopbackPseudoInterface.kind = NetworkInterfaceKind::Loopback;
    loopbackPseudoInterface.ipv4Address = loopbackAddress;
    loopbackPseudoInterface.ipv4AddressString = "127.0.0.1";
    loopbackPseudoInterface.netmask = 0xFFFFFFFF;
    loopbackPseudoInterface.netmaskString = "255.255.255.255";

    bool complete = true;
    auto openFor = [&](const NetworkInterfaceInfo& info) {
        in_addr interfaceAddress{};
        interfaceAddress.s_addr = htonl(info.ipv4Address);
        const int one = 1;

        platform::SocketHandle sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (sender == platform::invalidSocket)
            complete = false;
        else if (::setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0
                 || ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof(interfaceAddress)) != 0)
        {
            platform::closeSocket(sender);
            complete = false;
        }
        else
            sendSockets.push_back({sender, info});

        platform::SocketHandle receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = htonl(discoveryMulticastGroupAddress);
        membership.imr_interface = interfaceAddress;
        if (receiver == platform::invalidSocket)
            complete = false;
        else if (::setsockopt(receiver, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0
                 || ::bind(receiver, reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0
                 || ::setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
        {
            platform::closeSocket(receiver);
            complete = false;
        }
        else
            receiveSockets.push_back({receiver, info});
    };

    openFor(loopbackPseudoInterface);
    for (const auto& info : interfaces)
        openFor(info);
    return complete;
}

void Server::closeSockets()
{
    closeEntries(receiveSockets);
    closeEntries(sendSockets);
}

void Server::pollOnce()
{
    platform::SocketWaitSet waited(maxWaitedSockets);
    for (const auto& entry : receiveSockets)
        waited.add(entry.socket);
    // With no socket at all this still waits, which paces the loop.
    if (!waited.wait(receiveWaitMs))
        return;

    for (const auto& entry : receiveSockets)
    {
        if (!waited.isReady(entry.socket))
            continue;
        sockaddr_in sender{};
        socklen_t senderSize = sizeof(sender);
        // MSG_TRUNC reports a datagram's full length, so one longer than the buffer is dropped
        // rather than decoded cut short; MSG_DONTWAIT keeps a spurious wake-up from blocking the loop.
        const ssize_t received = ::recvfrom(entry.socket, receiveBuffer.data(), receiveBuffer.size(),
                                            MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                                            &senderSize);
        if (received <= 0 || static_cast<std::size_t>(received) > receiveBuffer.size())
            continue;
        handleDatagram(static_cast<std::size_t>(received), ntohl(sender.sin_addr.s_addr));
    }
}

// ---- published services

void Server::writeServiceMessage(OscPacketWriter& writer, const PublishedService& service)
{
    OscMessage message("/qv");
    message.addInt32(1)
        .addString(service.name)
        .addInt32(service.id)
        .addInt32(static_cast<std::int32_t>(service.port))
        .addInt32(static_cast<std::int32_t>(service.withdrawn ? DiscoveryMessageKind::Withdraw
                                                              : DiscoveryMessageKind::Announce));
    if (!service.withdrawn)
    {
        message.addInt32(0);
        for (const auto& [key, value] : service.properties)
            message.addString(key).addString(value);
    }
    writer.appendMessage(message);
}

const Server::SocketEntry* Server::findSendSocket(const std::vector<SocketEntry>& sockets,
                                                  const PublishedService& service)
{
    const auto mode = static_cast<std::int32_t>(service.sendMode);
    const auto fallback = [&]() -> const SocketEntry* { return sockets.size() >= 2 ? &sockets[1] : nullptr; };
    const auto firstWhere = [&](auto&& predicate) -> const SocketEntry* {
        const auto found = std::find_if(sockets.begin(), sockets.end(), predicate);
        return found != sockets.end() ? &*found : nullptr;
    };

    if (mode < 0)
        return nullptr;
    if (service.sendMode == SendMode::ByInterfaceIndex || service.sendMode == SendMode::ByInterfaceIndexOrFallback)
    {
        const SocketEntry* found
            = firstWhere([&](const SocketEntry& e) { return e.interfaceInfo.index == service.interfaceIndex; });
        if (found == nullptr && service.sendMode == SendMode::ByInterfaceIndexOrFallback)
            return fallback();
        return found;
    }
    if (service.sendMode == SendMode::BySubnet || service.sendMode == SendMode::BySubnetOrFallback)
    {
        // isInSameSubnet holds for a 127.0.0.x address on every entry, which picks the first one.
        const SocketEntry* found
            = firstWhere([&](const SocketEntry& e) { return isInSameSubnet(service.ipv4Address, e.interfaceInfo); });
        if (found == nullptr && service.sendMode == SendMode::BySubnetOrFallback)
            return fallback();
        return found;
    }
    if (service.sendMode == SendMode::Loopback)
    {
        if (!sockets.empty() && sockets.front().interfaceInfo.ipv4Address == loopbackAddress)
            return &sockets.front();
        return nullptr;
    }
    return nullptr;
}

const Server::SocketEntry& Server::selectSendSocket(const PublishedService& service) const
{
    const SocketEntry* found = findSendSocket(sendSockets, service);
    return found != nullptr ? *found : noSocket;
}

void Server::announceServices()
{
    std::lock_guard<std::mutex> lock(servicesMutex);
    for (auto it = publishedServices.begin(); it != publishedServices.end();)
    {
        const std::int64_t now = nowNs();
        if (now - it->lastSentNs > announceIntervalNs)
        {
            const SocketEntry& entry = selectSendSocket(*it);
            writeDiscoveryMarker(sendBuffer.data());
            OscPacketWriter writer;
            writeServiceMessage(writer, *it);
            const std::size_t size = discoveryMarkerSize + writer.size();
            // Publishing refuses what does not fit; the check keeps the copy in bounds regardless.
            if (writer.size() > 0 && size <= sendBuffer.size())
            {
                std::memcpy(sendBuffer.data() + discoveryMarkerSize, writer.data(), writer.size());
                if (entry.socket != platform::invalidSocket)
                    ::sendto(entry.socket, sendBuffer.data(), size, 0,
                             reinterpret_cast<const sockaddr*>(&destinationAddress), sizeof(destinationAddress));
            }
            it->lastSentNs = now;
        }
        if (it->withdrawn)
            it = publishedServices.erase(it);
        else
            ++it;
    }
}

bool Server::fitsDatagram(const PublishedService& service)
{
    if (hasNul(service.name))
        return false;
    for (const auto& [key, value] : service.properties)
        if (hasNul(key) || hasNul(value))
            return false;
    OscPacketWriter writer;
    writeServiceMessage(writer, service);
    return writer.error == 0 && discoveryMarkerSize + writer.size() <= discoveryDatagramLimit;
}

bool Server::publishService(const PublishedService& service)
{
    PublishedService record = service;
    record.withdrawn = false;
    record.lastSentNs = 0;
    if (!fitsDatagram(record))
        return false;
    std::lock_guard<std::mutex> lock(servicesMutex);
    const bool exists = std::any_of(publishedServices.begin(), publishedServices.end(), [&](const PublishedService& p) {
        return !p.withdrawn && p.port == record.port && p.id == record.id && p.name == record.name;
    });
    if (exists)
        return false;
    publishedServices.push_back(std::move(record));
    return true;
}

bool Server::changeService(const PublishedService& service)
{
    std::lock_guard<std::mutex> lock(servicesMutex);
    const auto it = std::find_if(publishedServices.begin(), publishedServices.end(), [&](const PublishedService& p) {
        return !p.withdrawn && p.port == service.port && p.id == service.id && p.name == service.name;
    });
    if (it == publishedServices.end())
        return false;
    PublishedService changed = *it;
    changed.properties = service.properties;
    changed.sendMode = service.sendMode;
    changed.interfaceIndex = service.interfaceIndex;
    changed.ipv4Address = service.ipv4Address;
    if (!fitsDatagram(changed))
        return false;
    *it = std::move(changed);
    return true;
}

bool Server::withdrawService(std::uint16_t port, std::int32_t id, const std::string& name)
{
    std::lock_guard<std::mutex> lock(servicesMutex);
    const auto it = std::find_if(publishedServices.begin(), publishedServices.end(), [&](const PublishedService& p) {
        return !p.withdrawn && p.port == port && p.id == id && p.name == name;
    });
    if (it == publishedServices.end())
        return false;
    it->withdrawn = true;
    it->lastSentNs = 0; // due at once, so that the withdrawal goes out
    return true;
}

// ---- discovered services

void Server::addListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void Server::removeListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

std::function<bool(const Server::DiscoveredService&)> Server::matchService(std::uint16_t port, std::int32_t id,
                                                                           const std::string& name) const
{
    return [port, id, name](const DiscoveredService& record) {
        return record.port == port && record.id == id && record.name == name;
    };
}

bool Server::handleDatagram(std::size_t size, std::uint32_t senderIpv4)
{
    DiscoveryDatagram datagram;
    if (!readDiscoveryDatagram(receiveBuffer.data(), size, datagram))
        return false;

    const auto found = std::find_if(discoveredServices.begin(), discoveredServices.end(),
                                    matchService(datagram.port, datagram.id, datagram.name));
    if (datagram.kind == DiscoveryMessageKind::Announce)
    {
        if (found != discoveredServices.end())
        {
            const bool addressChanged = found->ipv4Address != senderIpv4;
            found->ipv4Address = senderIpv4;
            found->lastSeenNs = nowNs();
            const bool propertiesChanged = found->properties != datagram.properties;
            if (propertiesChanged)
                found->properties = std::move(datagram.properties);
            if (addressChanged || propertiesChanged)
            {
                std::lock_guard<std::mutex> lock(listenersMutex);
                for (Listener* listener : listeners)
                    listener->serviceUpdated(found->ipv4Address, found->port, found->id, found->name,
                                             found->properties);
            }
        }
        else
        {
            discoveredServices.push_back(
                {senderIpv4, datagram.port, datagram.id, datagram.name, datagram.properties, nowNs()});
            std::lock_guard<std::mutex> lock(listenersMutex);
            for (Listener* listener : listeners)
                listener->serviceAdded(senderIpv4, datagram.port, datagram.id, datagram.name, datagram.properties);
        }
    }
    else if (found != discoveredServices.end())
    {
        discoveredServices.erase(found);
        std::lock_guard<std::mutex> lock(listenersMutex);
        for (Listener* listener : listeners)
            listener->serviceRemoved(senderIpv4, datagram.port, datagram.id, datagram.name);
    }
    return true;
}

void Server::expireServices()
{
    for (auto it = discoveredServices.begin(); it != discoveredServices.end();)
    {
        if (nowNs() - it->lastSeenNs > expiryNs)
        {
            std::lock_guard<std::mutex> lock(listenersMutex);
            for (Listener* listener : listeners)
                listener->serviceRemoved(it->ipv4Address, it->port, it->id, it->name);
            it = discoveredServices.erase(it);
        }
        else
            ++it;
    }
}
} // namespace thdiscovery
