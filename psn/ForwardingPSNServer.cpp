#include "psn/ForwardingPSNServer.h"

#include "osc/THOscRemoteClient.h"
#include "platform/Clock.h"
#include "platform/SocketWaitSet.h"
#include "psn/NetworkInterfacesBrowsingThread.h"
#include "psn/PsnPacketDecoder.h"
#include "psn/TrackerBundles.h"

namespace
{
constexpr std::size_t receiveBufferSize = 1 << 20;
// The receive buffer in parts, each large enough for any IPv4 UDP datagram (65,507 bytes at most).
constexpr std::size_t receiveSlotSize = 1 << 16;
constexpr int receiveSlots = static_cast<int>(receiveBufferSize / receiveSlotSize);
static_assert(receiveSlots <= platform::maxQueuedDatagrams, "one call takes every part");
constexpr std::size_t maxWatchedSockets = 64;
constexpr int waitMilliseconds = 50;
constexpr int retryMilliseconds = 2000;
} // namespace

ForwardingPSNServer::ForwardingPSNServer(THOscRemoteClient* client)
    : juce::Thread("ForwardingPSNServer"), oscClient(client)
{
    // Everything setNetworkInterfaces touches is built before the browsing thread starts.
    browsingThread = std::make_unique<NetworkInterfacesBrowsingThread>(this);
    receiveBuffer.reset(new char[receiveBufferSize]());
    platform::startSockets();
    decoder = std::make_unique<psn::psn_packet_decoder>();
}

ForwardingPSNServer::~ForwardingPSNServer()
{
    // No hand-over can come once the browsing thread is gone.
    browsingThread.reset();
    stopThread(-1);
    closeSockets();
    platform::cleanupSockets();
}

bool ForwardingPSNServer::start(const std::string& group, int udpPort, std::atomic<std::int64_t>* lastReceiveTimeMs,
                                const std::string& addressPrefix, const std::string& addressSuffix)
{
    stopThread(-1);
    closeSockets();
    lastReceiveTime = lastReceiveTimeMs;
    oscAddressPrefix = addressPrefix;
    oscAddressSuffix = addressSuffix;
    port = udpPort;
    multicastGroup = group;
    reopenSockets = false;
    if (!openSockets())
        return false;
    startThread();
    return true;
}

void ForwardingPSNServer::stop()
{
    stopThread(-1);
    closeSockets();
}

void ForwardingPSNServer::setNetworkInterfaces(const std::vector<NetworkInterfaceInfo>& interfaces)
{
    {
        std::lock_guard<std::mutex> lock(interfacesMutex);
        networkInterfaces = interfaces;
        NetworkInterfaceInfo loopback;
        loopback.ipv4Address = loopbackAddress;
        networkInterfaces.push_back(loopback);
    }
    reopenSockets = true;
}

bool ForwardingPSNServer::openSockets()
{
    std::lock_guard<std::mutex> lock(interfacesMutex);
    for (const auto& info : networkInterfaces)
    {
        const platform::SocketHandle handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (handle == platform::invalidSocket)
            return false;

        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = inet_addr(multicastGroup.c_str());
        membership.imr_interface.s_addr = htonl(info.ipv4Address);
        const int one = 1;
        // Linux hands a socket the group's datagrams from every interface on which any socket joined
        // it; each socket should see only those of its own interface, or every datagram would be
        // forwarded once per socket.
        const int zero = 0;

        const bool ready = ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0
            && ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) == 0
            && ::bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0
            && ::setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
        if (!ready)
        {
            platform::closeSocket(handle);
            return false;
        }
        sockets.push_back(handle);
    }
    return true;
}

void ForwardingPSNServer::closeSockets()
{
    for (const auto handle : sockets)
        platform::closeSocket(handle);
    sockets.clear();
}

void ForwardingPSNServer::run()
{
    platform::SocketWaitSet watched(maxWatchedSockets);
    while (!threadShouldExit())
    {
        if (reopenSockets.exchange(false))
        {
            closeSockets();
            if (!openSockets())
            {
                reopenSockets = true;
                wait(retryMilliseconds);
                continue;
            }
        }
        if (sockets.empty())
        {
            wait(waitMilliseconds);
            continue;
        }

        watched.clear();
        for (const auto handle : sockets)
            watched.add(handle);
        if (!watched.wait(waitMilliseconds))
            continue;

        for (const auto handle : sockets)
        {
            if (!watched.isReady(handle))
                continue;
            // Under load several datagrams wait on a readable socket; one system call takes them
            // all (up to 16), where a wait and a receive for each would double the calls.
            long lengths[receiveSlots];
            const int count = platform::receiveQueuedDatagrams(handle, receiveBuffer.get(), receiveSlotSize,
                                                               receiveSlots, lengths);
            for (int i = 0; i < count; ++i)
                if (lengths[i] >= 0)
                    processPacket(receiveBuffer.get() + static_cast<std::size_t>(i) * receiveSlotSize,
                                  static_cast<std::size_t>(lengths[i]));
        }
    }
}

void ForwardingPSNServer::processPacket(const char* bytes, std::size_t length)
{
    if (length >= 4)
    {
        packet.assign(bytes, length);
        decoder->decode(packet);
    }
    if (lastReceiveTime != nullptr)
        lastReceiveTime->exchange(platform::wallClockMilliseconds());
    sendTrackerPositions(decoder->get_trackers(), oscAddressPrefix, oscAddressSuffix, bundleBuffers,
                         [this](const OscPacketWriter& writer) { oscClient->send(writer); });
}
