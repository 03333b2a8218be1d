#pragma once

#include "platform/Sockets.h"
#include "psn/NetworkInterfaces.h"
#include "psn/TrackerBundles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class THOscRemoteClient;
class NetworkInterfacesBrowsingThread;
namespace psn
{
class psn_packet_decoder;
}

// Receives PosiStageNet on one multicast group and port, on every interface it is handed and on
// 127.0.0.1, and forwards the position of every tracker of the last published frame as OSC.
class ForwardingPSNServer : public juce::Thread
{
public:
    // Borrows the client; starts the interface browsing thread at once.
    explicit ForwardingPSNServer(THOscRemoteClient* oscClient);
    ~ForwardingPSNServer() override;

    // (Re)starts receiving; false when a socket cannot be set up.
    bool start(const std::string& multicastGroup, int port, std::atomic<std::int64_t>* lastReceiveTimeMs,
               const std::string& oscAddressPrefix, const std::string& oscAddressSuffix);
    void stop();

    // Called by the browsing thread: listen on these interfaces and on the loopback address from now.
    void setNetworkInterfaces(const std::vector<NetworkInterfaceInfo>& interfaces);

    void run() override;

private:
    bool openSockets();
    void closeSockets();
    void processPacket(const char* bytes, std::size_t length);

    std::vector<platform::SocketHandle> sockets;
    std::mutex interfacesMutex;
    std::vector<NetworkInterfaceInfo> networkInterfaces;
    std::atomic<bool> reopenSockets{false};
    THOscRemoteClient* oscClient;
    std::string multicastGroup;
    int port = 0;
    std::uint32_t loopbackAddress = 0x7F000001u;
    std::unique_ptr<char[]> receiveBuffer;
    std::unique_ptr<psn::psn_packet_decoder> decoder;
    std::string packet; // the datagram as the decoder takes it; kept so that its capacity is reused
    TrackerBundleBuffers bundleBuffers;
    std::unique_ptr<NetworkInterfacesBrowsingThread> browsingThread;
    std::atomic<std::int64_t>* lastReceiveTime = nullptr;
    std::string oscAddressPrefix;
    std::string oscAddressSuffix;
};
