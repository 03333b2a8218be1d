#pragma once

// Service discovery: announces this host's services and hears those of others, as datagrams of
// DiscoveryDatagram.h sent to a multicast group and received on every IPv4 interface.

#include "platform/Sockets.h"
#include "psn/NetworkInterfaces.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OscPacketWriter;

namespace thdiscovery
{
// The group every receive socket joins, as text and in host byte order.
constexpr const char* discoveryMulticastGroup = "239.255.139.81";
constexpr std::uint32_t discoveryMulticastGroupAddress = 0xEFFF8B51;

// Largest datagram a receiver decodes; the send buffer has the same size, so that every datagram
// this host sends can be received.
constexpr std::size_t discoveryDatagramLimit = 1600;

// What a server is made with.
struct ServerSettings
{
    // UDP port of the receive sockets (bound to 0.0.0.0 at this port).
    std::uint16_t port = 22197;
    // Where announcements go, host byte order; the group reaches every server on the local
    // network (and this host itself). A unicast address is fine for a single peer.
    std::uint32_t destinationAddress = discoveryMulticastGroupAddress;
    // Port announcements go to; 0 means `port`, which is what peers of the same settings hear.
    std::uint16_t destinationPort = 0;
    // How often the interfaces are listed again to follow changes.
    std::int64_t refreshIntervalMs = 1000;
    // Monotonic time in nanoseconds; empty means std::chrono::steady_clock. Every time of the
    // library (refresh, last send, last seen) is read from it.
    std::function<std::int64_t()> clock;
};

// Runs a thread of its own from construction until stop() or destruction.
// stop() and the destructor belong to the owner's thread; the publish and listener operations may
// be called from any thread, but never from inside a Listener (they would deadlock or race).
class Server
{
public:
    struct SocketEntry
    {
        platform::SocketHandle socket = platform::invalidSocket;
        NetworkInterfaceInfo interfaceInfo;
    };

    // How a published service picks its send socket; any other value sends nothing.
    enum class SendMode : std::int32_t
    {
        ByInterfaceIndex = 0,           // the socket of adapter `interfaceIndex` (-2: loopback)
        ByInterfaceIndexOrFallback = 1, // as above, else the second socket (the first real interface)
        BySubnet = 2,                   // the first socket whose interface's subnet holds `ipv4Address`
        BySubnetOrFallback = 3,         // as above, else the second socket
        Loopback = 4                    // the loopback socket (127.0.0.1)
    };

    struct PublishedService
    {
        std::uint16_t port = 0;
        std::int32_t id = 0;
        std::string name;
        std::map<std::string, std::string> properties;
        // By default: the first real interface (no adapter has index -1).
        SendMode sendMode = SendMode::ByInterfaceIndexOrFallback;
        std::int32_t interfaceIndex = -1;
        std::uint32_t ipv4Address = 0; // host byte order
        bool withdrawn = false;
        std::int64_t lastSentNs = 0;
    };

    struct DiscoveredService
    {
        std::uint32_t ipv4Address = 0; // host byte order, of the last sender that changed it
        std::uint16_t port = 0;
        std::int32_t id = 0;
        std::string name;
        std::map<std::string, std::string> properties;
        std::int64_t lastSeenNs = 0;
    };

    // Told on the discovery thread, with the listeners' mutex held: return quickly and call no
    // operation of the server.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void serviceAdded(std::uint32_t ipv4Address, std::uint16_t port, std::int32_t id,
                                  std::string name, std::map<std::string, std::string> properties) = 0;
        virtual void serviceUpdated(std::uint32_t ipv4Address, std::uint16_t port, std::int32_t id,
                                    std::string name, std::map<std::string, std::string> properties) = 0;
        virtual void serviceRemoved(std::uint32_t ipv4Address, std::uint16_t port, std::int32_t id,
                                    std::string name) = 0;
    };

    Server();
    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts announcing a service, identified by port, id and name; the fields `withdrawn` and
    // `lastSentNs` of `service` are not used. False (and nothing published) when a service of the
    // same identity is published, when the name or a property holds a NUL byte, or when its
    // datagram would exceed discoveryDatagramLimit.
    bool publishService(const PublishedService& service);
    // Replaces the properties and the send settings of the published service of the same identity;
    // they go out with its next announcement. False (nothing changed) when there is no such
    // service or when the changed service could not be published.
    bool changeService(const PublishedService& service);
    // Sends the service's withdrawal in the next pass and forgets it. False when it is not published.
    bool withdrawService(std::uint16_t port, std::int32_t id, const std::string& name);

    // Listeners are not owned; remove one before it is destroyed. A listener is added once.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Ends the thread, closes the sockets and forgets the discovered services (telling nobody).
    // Published services stay; nothing is withdrawn, so peers let them expire. No restart.
    void stop();

    // The OSC message of one service, appended to `writer`.
    static void writeServiceMessage(OscPacketWriter& writer, const PublishedService& service);
    // The entry of `sendSockets` that the service's send mode picks, or null for none.
    static const SocketEntry* findSendSocket(const std::vector<SocketEntry>& sendSockets,
                                             const PublishedService& service);

private:
    void threadLoop();
    void refreshInterfaces();
    bool openSockets();
    void closeSockets();
    void pollOnce();
    void announceServices();
    const SocketEntry& selectSendSocket(const PublishedService& service) const;
    bool handleDatagram(std::size_t size, std::uint32_t senderIpv4);
    void expireServices();
    std::function<bool(const DiscoveredService&)> matchService(std::uint16_t port, std::int32_t id,
                                                               const std::string& name) const;
    std::int64_t nowNs() const;
    static bool fitsDatagram(const PublishedService& service);

    std::function<std::int64_t()> clock;
    std::int64_t refreshIntervalMs;
    std::vector<NetworkInterfaceInfo> interfaces;
    std::int64_t lastRefreshNs = 0;
    bool socketsOpened = false;
    std::int32_t retryCountdown = -1;
    std::vector<SocketEntry> sendSockets;
    std::vector<SocketEntry> receiveSockets;
    sockaddr_in destinationAddress{};
    sockaddr_in bindAddress{};
    SocketEntry noSocket;
    std::vector<char> sendBuffer;
    std::vector<char> receiveBuffer;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::mutex servicesMutex;
    std::vector<PublishedService> publishedServices;
    std::vector<DiscoveredService> discoveredServices;
    std::mutex listenersMutex;
    std::vector<Listener*> listeners;
};
} // namespace thdiscovery
