// Linux may report a socket readable and then drop the datagram as it is read (a bad UDP checksum);
// loopback checks checksums on arrival, so that cannot be staged here. This file defines
// platform::SocketWaitSet itself, and the linker takes it in place of the platform library's: after
// every wait, whatever it found, it reports the socket readable.
#include "osc/THOscRemoteClient.h"
#include "platform/SocketWaitSet.h"
#include "rttrpm/ForwardingRTTrPMServer.h"
#include "tests/rttrpm/LoopbackSockets.h"
#include "tests/rttrpm/RTTrPMPacketBuilder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
// Waits that found nothing queued and reported readable all the same.
std::atomic<int> emptyWakes{0};
} // namespace

namespace platform
{
void SocketWaitSet::add(SocketHandle socket)
{
    watched.push_back({socket, POLLIN, 0});
}

bool SocketWaitSet::wait(int timeoutMilliseconds)
{
    if (::poll(watched.data(), watched.size(), timeoutMilliseconds) <= 0)
        ++emptyWakes;
    for (pollfd& p : watched)
        p.revents = POLLIN;
    return true;
}

bool SocketWaitSet::isReady(SocketHandle) const
{
    return true;
}
} // namespace platform

namespace
{
bool waitForEmptyWakes(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (emptyWakes.load() < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

TEST(ForwardingRTTrPMServerEmptyWake, NothingToReadIsAnEmptyPassThatHoldsNeitherTheLoopNorStop)
{
    const int destination = openUdpSocket(0);
    timeval timeout{2, 0};
    ::setsockopt(destination, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int sender = openUdpSocket(0);
    const int freeSocket = openUdpSocket(0);
    sockaddr_in serverAddress{};
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    serverAddress.sin_port = htons(static_cast<std::uint16_t>(portOf(freeSocket)));
    ::close(freeSocket);
    const auto sendToServer = [&](const RTTrPMPacketBuilder::Bytes& datagram) {
        ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&serverAddress),
                 sizeof serverAddress);
    };
    const RTTrPMPacketBuilder::Bytes seven = RTTrPMPacketBuilder().trackable("7").position(1, 2, 3).build();

    THOscRemoteClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", portOf(destination)));
    std::atomic<std::int64_t> lastReceive{0};
    ForwardingRTTrPMServer server(&client);
    ASSERT_TRUE(server.start(ntohs(serverAddress.sin_port), &lastReceive, "/t/", "/p", "/e", "/q"));

    // A second empty wake comes only once the pass after the first has ended.
    EXPECT_TRUE(waitForEmptyWakes(2)) << "the loop did not come back to its wait after an empty wake";

    // The loop still runs: a datagram after empty wakes is forwarded.
    sendToServer(seven);
    char bundle[256];
    EXPECT_GT(::recv(destination, bundle, sizeof bundle, 0), 0) << "nothing forwarded after empty wakes";

    // Stop is asked for just after an empty wake, where a blocking receive used to sit.
    EXPECT_TRUE(waitForEmptyWakes(emptyWakes.load() + 1));
    auto stopped = std::async(std::launch::async, [&server] { server.stop(); });
    if (stopped.wait_for(std::chrono::seconds(2)) == std::future_status::timeout)
    {
        ADD_FAILURE() << "stop waits for the next datagram";
        sendToServer(seven); // lets the thread see its exit request
    }
    stopped.get();

    ::close(sender);
    ::close(destination);
}
