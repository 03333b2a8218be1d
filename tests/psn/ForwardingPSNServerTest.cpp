#include "psn/ForwardingPSNServer.h"

#include "osc/OscPacketReader.h"
#include "osc/THOscRemoteClient.h"
#include "platform/Clock.h"
#include "platform/NetworkAdapters.h"
#include "platform/Sockets.h"
#include "psn/NetworkInterfaces.h"
#include "tests/psn/PsnChunkWriter.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

// Runs inside the namespace that in-netns-with-veth makes: lo, and veth0 (10.77.1.1/24) with its peer
// veth1. The tests change addresses and links there, so they refuse to run anywhere else.

using namespace psntest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace
{
const char* const group = "236.10.10.10";
constexpr int psnPort = 56565;

void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The devices that have joined `group` according to the kernel.
std::set<std::string> devicesInGroup()
{
    std::ifstream igmp("/proc/net/igmp");
    std::set<std::string> devices;
    std::string line, device;
    while (std::getline(igmp, line))
    {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (!line.empty() && line[0] != '\t' && std::isdigit(static_cast<unsigned char>(line[0])))
            fields >> device;
        else if (first == "0A0A0AEC") // 236.10.10.10 as the kernel prints it
            devices.insert(device);
    }
    return devices;
}

// The UDP sockets bound to the PosiStageNet port, whether or not they joined the group.
int socketsOnPsnPort()
{
    std::ifstream udp("/proc/net/udp");
    std::string line;
    int count = 0;
    while (std::getline(udp, line))
    {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, ":DCF5") == 0) // 56565
            ++count;
    }
    return count;
}

template <typename Condition>
bool waitFor(Condition condition, milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// Sends datagrams to the PosiStageNet group out of the interface with the given address.
class PsnSender
{
public:
    explicit PsnSender(const char* interfaceAddress)
    {
        in_addr out{};
        out.s_addr = inet_addr(interfaceAddress);
        setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
        const unsigned char loop = 1;
        setsockopt(handle, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        destination.sin_family = AF_INET;
        destination.sin_port = htons(psnPort);
        destination.sin_addr.s_addr = inet_addr(group);
    }
    ~PsnSender() { platform::closeSocket(handle); }

    void send(const std::string& bytes)
    {
        ASSERT_EQ(sendto(handle, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                         sizeof destination),
                  static_cast<ssize_t>(bytes.size()));
    }

private:
    platform::SocketHandle handle = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in destination{};
};

// Stands in for the OSC destination.
class OscReceiver
{
public:
    OscReceiver()
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int deep = 4 << 20; // a burst of bundles must not overflow the test's own socket
        setsockopt(handle, SOL_SOCKET, SO_RCVBUFFORCE, &deep, sizeof deep);
        bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~OscReceiver() { platform::closeSocket(handle); }

    // Every datagram that arrives until none has come for `quiet`.
    std::vector<std::string> collect(milliseconds quiet = milliseconds(150))
    {
        std::vector<std::string> datagrams;
        pollfd entry{handle, POLLIN, 0};
        while (poll(&entry, 1, static_cast<int>(quiet.count())) > 0)
        {
            char buffer[65536];
            const ssize_t length = recv(handle, buffer, sizeof buffer, 0);
            if (length >= 0)
                datagrams.emplace_back(buffer, static_cast<std::size_t>(length));
        }
        return datagrams;
    }

    int port = 0;

private:
    platform::SocketHandle handle = socket(AF_INET, SOCK_DGRAM, 0);
};

std::vector<std::size_t> sizesOf(const std::vector<std::string>& datagrams)
{
    std::vector<std::size_t> sizes;
    for (const auto& d : datagrams)
        sizes.push_back(d.size());
    return sizes;
}

std::vector<std::uint16_t> range(std::uint16_t first, std::uint16_t last)
{
    std::vector<std::uint16_t> ids;
    for (auto id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

class ForwardingPSNServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::set<std::string> names;
        for (const auto& adapter : platform::queryNetworkAdapters())
            names.insert(adapter.name);
        inOwnNamespace = names == std::set<std::string>{"lo", "veth0", "veth1"};
    }

    void SetUp() override
    {
        ASSERT_TRUE(inOwnNamespace) << "run this test through tests/psn/in-netns-with-veth";
        // A link comes up a moment after it is set up, also after a test took it down and up again.
        ASSERT_TRUE(waitFor([] { return getNetworkInterfaces().size() == 1; }, milliseconds(3000))) << "veth0 is up";
        ASSERT_TRUE(client.connect("127.0.0.1", receiver.port));
        server = std::make_unique<ForwardingPSNServer>(&client);
    }

    bool startServer(const std::string& suffix = "/xyz")
    {
        return server->start(group, psnPort, &lastReceive, "/trkr/src/", suffix);
    }

    // Sends empty datagrams until the server stamps one: it is then listening on `interfaceAddress`.
    bool waitUntilListening(const char* interfaceAddress = "127.0.0.1")
    {
        PsnSender sender(interfaceAddress);
        const std::int64_t before = lastReceive.load();
        const bool heard = waitFor(
            [&] {
                sender.send("");
                std::this_thread::sleep_for(milliseconds(15));
                return lastReceive.load() != before;
            },
            milliseconds(3000));
        receiver.collect(milliseconds(60));
        return heard;
    }

    static inline bool inOwnNamespace = false;
    OscReceiver receiver;
    THOscRemoteClient client;
    std::atomic<std::int64_t> lastReceive{0};
    std::unique_ptr<ForwardingPSNServer> server;
};
} // namespace

TEST_F(ForwardingPSNServerTest, AdapterQuerySeesTheNamespace)
{
    const auto listed = getNetworkInterfaces();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].adapterName, "veth0");
    EXPECT_EQ(listed[0].friendlyName, "veth0");
    EXPECT_EQ(listed[0].kind, NetworkInterfaceKind::Ethernet);
    EXPECT_EQ(listed[0].ipv4AddressString, "10.77.1.1");
    EXPECT_EQ(listed[0].netmaskString, "255.255.255.0");
    EXPECT_EQ(static_cast<unsigned>(listed[0].index), if_nametoindex("veth0"));

    // The peer down takes veth0's link down with it.
    run("ip link set veth1 down");
    EXPECT_TRUE(waitFor([] { return getNetworkInterfaces().empty(); }, milliseconds(2000)));
    run("ip link set veth1 up");
    EXPECT_TRUE(waitFor([] { return getNetworkInterfaces().size() == 1; }, milliseconds(2000)));
}

TEST_F(ForwardingPSNServerTest, SendsTheWorkedBundleSizes)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening());
    ASSERT_TRUE(waitUntilListening("10.77.1.1"));
    const struct
    {
        std::vector<std::uint16_t> ids;
        std::vector<std::size_t> sizes;
        std::string suffix = "/xyz";
    } cases[] = {
        {range(10, 32), {1028}},
        {range(0, 23), {1032}},
        {range(100, 149), {1028, 1028, 192}},
        // "/trkr/src/10/position/meters" has 28 characters: elements of 4 + 32 + 8 + 12 = 56 bytes. The
        // 19th takes the bundle past 1024 to 1080; the 18 left fill the next to exactly 1024, not past it.
        {range(10, 46), {1080, 1024}, "/position/meters"},
    };
    PsnSender sender("127.0.0.1");
    std::uint8_t frame = 1;
    for (const auto& c : cases)
    {
        ASSERT_TRUE(startServer(c.suffix));
        sender.send(dataPacketOfIds(frame++, 1, c.ids));
        EXPECT_EQ(sizesOf(receiver.collect()), c.sizes) << c.ids.size() << " trackers from " << c.ids.front();
    }
    // One datagram, sent through veth0 this time: forwarded once, not once per socket.
    ASSERT_TRUE(startServer());
    PsnSender overVeth("10.77.1.1");
    overVeth.send(dataPacketOfIds(frame++, 1, range(10, 32)));
    EXPECT_EQ(sizesOf(receiver.collect()), std::vector<std::size_t>{1028});
}

TEST_F(ForwardingPSNServerTest, ForwardsPositionsInAscendingIdOrder)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening());
    PsnSender sender("127.0.0.1");
    sender.send(dataPacket(1, 1, {positionTracker(2, 2.5f, -1, 0), positionTracker(10, 10, 20, 30),
                                  positionTracker(1, 1, 2, 3), positionTracker(0, -0.5f, 0, 1e6f)}));
    const auto datagrams = receiver.collect();
    ASSERT_EQ(datagrams.size(), 1u);

    OscPacketReader reader;
    reader.load(datagrams[0].data(), datagrams[0].size());
    const std::vector<std::pair<std::string, std::vector<float>>> expected = {
        {"/trkr/src/0/xyz", {-0.5f, 0, 1e6f}},
        {"/trkr/src/1/xyz", {1, 2, 3}},
        {"/trkr/src/2/xyz", {2.5f, -1, 0}},
        {"/trkr/src/10/xyz", {10, 20, 30}},
    };
    for (const auto& [address, position] : expected)
    {
        const OscMessage* message = reader.nextMessage();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->address, address);
        EXPECT_EQ(message->timeTag, 1u);
        ASSERT_EQ(message->typeTags, "fff");
        for (int i = 0; i < 3; ++i)
        {
            const auto [offset, size] = message->argumentIndex[i];
            ASSERT_EQ(size, 4u);
            const auto* b = reinterpret_cast<const unsigned char*>(message->argumentBytes.data() + offset);
            const std::uint32_t bits = std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
            float value;
            std::memcpy(&value, &bits, 4);
            EXPECT_EQ(value, position[i]) << address;
        }
    }
    EXPECT_EQ(reader.nextMessage(), nullptr);
    EXPECT_EQ(reader.error, 0);
}

TEST_F(ForwardingPSNServerTest, EveryDatagramStampsTheTimeAndResendsThePublishedPositions)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening());
    EXPECT_TRUE(receiver.collect().empty()) << "nothing before the first published frame";

    PsnSender sender("127.0.0.1");
    sender.send(dataPacketOfIds(1, 1, {3, 4}));
    const auto published = receiver.collect();
    ASSERT_EQ(published.size(), 1u);

    for (const std::string& other : {std::string(), std::string("\x55"), std::string("\x55\x67\x00", 3),
                                     infoPacket({infoTracker(3, "Tenor")}), std::string("not PosiStageNet")})
    {
        SCOPED_TRACE(other.size());
        lastReceive = 1;
        const std::int64_t before = platform::wallClockMilliseconds();
        sender.send(other);
        EXPECT_EQ(receiver.collect(), published);
        EXPECT_GE(lastReceive.load(), before);
        EXPECT_LE(lastReceive.load(), platform::wallClockMilliseconds());
    }
}

// Datagrams that queue up while the server works are taken several at a time; each must still be
// forwarded once, in arrival order, the largest a UDP datagram can be among them.
TEST_F(ForwardingPSNServerTest, ForwardsABurstWholeAndInOrder)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening());
    PsnSender sender("127.0.0.1");
    constexpr int frames = 100;
    for (int i = 1; i <= frames; ++i)
    {
        std::string packet = dataPacket(static_cast<std::uint8_t>(i), 1, {positionTracker(7, float(i), 0, 0)});
        if (i == 2)
            packet.resize(65507, '\0'); // bytes after the packet are not read
        sender.send(packet);
        if (i % 10 == 0) // bursts of ten: they queue, yet never fill the server's receive buffer
            std::this_thread::sleep_for(milliseconds(5));
    }
    const auto datagrams = receiver.collect(milliseconds(300));
    ASSERT_EQ(datagrams.size(), static_cast<std::size_t>(frames));
    for (int i = 1; i <= frames; ++i)
    {
        OscPacketReader reader;
        reader.load(datagrams[i - 1].data(), datagrams[i - 1].size());
        const OscMessage* message = reader.nextMessage();
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(message->typeTags, "fff");
        const auto* b = reinterpret_cast<const unsigned char*>(message->argumentBytes.data() + message->argumentIndex[0].first);
        const std::uint32_t bits = std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        float x;
        std::memcpy(&x, &bits, 4);
        EXPECT_EQ(x, float(i)) << "datagram " << i;
    }
}

// 64 records of veth0 and the loopback record make 65 sockets; the wait takes only the first 64.
TEST_F(ForwardingPSNServerTest, ReadsOnlyTheFirst64Sockets)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening("10.77.1.1")); // the browsing thread's list is in: it hands over no other
    NetworkInterfaceInfo veth0;
    veth0.ipv4Address = 0x0A4D0101; // 10.77.1.1
    server->setNetworkInterfaces(std::vector<NetworkInterfaceInfo>(64, veth0));
    // The 65th socket is opened and joined like the others.
    ASSERT_TRUE(waitFor(
        [] { return socketsOnPsnPort() == 65 && devicesInGroup() == std::set<std::string>{"lo", "veth0"}; },
        milliseconds(1000)));

    PsnSender overVeth("10.77.1.1");
    overVeth.send(dataPacketOfIds(1, 1, {5}));
    EXPECT_EQ(receiver.collect().size(), 64u) << "once per socket that is read";

    lastReceive = 0;
    PsnSender overLoopback("127.0.0.1");
    overLoopback.send(dataPacketOfIds(2, 1, {5}));
    EXPECT_TRUE(receiver.collect().empty());
    EXPECT_EQ(lastReceive.load(), 0);
}

TEST_F(ForwardingPSNServerTest, ListensOnLoopbackWhenNoOtherInterfaceIsUp)
{
    server.reset();
    run("ip link set veth1 down");
    ASSERT_TRUE(waitFor([] { return getNetworkInterfaces().empty(); }, milliseconds(2000)));
    server = std::make_unique<ForwardingPSNServer>(&client);
    std::this_thread::sleep_for(milliseconds(100)); // the first listing
    ASSERT_TRUE(startServer());
    EXPECT_TRUE(waitUntilListening());
    EXPECT_EQ(devicesInGroup(), std::set<std::string>{"lo"});
    server.reset();
    run("ip link set veth1 up");
}

TEST_F(ForwardingPSNServerTest, FollowsAddressesAddedAndRemoved)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening());
    ASSERT_EQ(devicesInGroup(), (std::set<std::string>{"lo", "veth0"}));

    const auto added = Clock::now();
    run("ip addr add 10.77.3.1/24 dev veth1");
    ASSERT_TRUE(waitFor([] { return devicesInGroup().count("veth1") == 1; }, milliseconds(1000)));
    const auto joinedAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - added);
    EXPECT_TRUE(waitUntilListening("10.77.3.1"));

    const auto removed = Clock::now();
    run("ip addr del 10.77.3.1/24 dev veth1");
    ASSERT_TRUE(waitFor([] { return devicesInGroup().count("veth1") == 0; }, milliseconds(1000)));
    const auto leftAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - removed);
    EXPECT_EQ(devicesInGroup(), (std::set<std::string>{"lo", "veth0"}));
    EXPECT_TRUE(waitUntilListening());
    std::cout << "joined after " << joinedAfter.count() << " ms, left after " << leftAfter.count() << " ms\n";
}

TEST_F(ForwardingPSNServerTest, StopDuringTheRetryWaitReturnsAtOnce)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntilListening());
    NetworkInterfaceInfo gone;
    gone.ipv4Address = 0x0A630001; // 10.99.0.1, on no interface: the join fails
    server->setNetworkInterfaces({gone});
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(devicesInGroup().empty()) << "the sockets were closed for the reopening";

    const auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, milliseconds(300));
}

TEST_F(ForwardingPSNServerTest, StartFailsWhenTheGroupCannotBeJoined)
{
    std::this_thread::sleep_for(milliseconds(100)); // the first listing
    EXPECT_FALSE(server->start("10.1.2.3", psnPort, &lastReceive, "/a/", "/b"));
    EXPECT_FALSE(server->start("no address", psnPort, &lastReceive, "/a/", "/b"));
    EXPECT_TRUE(startServer());
    EXPECT_TRUE(waitUntilListening());
    server->stop();
    EXPECT_TRUE(devicesInGroup().empty());

    // The join fails on the second record: veth0's socket stays open until stop, the failing one is
    // closed, and the loopback record after it is never tried.
    NetworkInterfaceInfo veth0, gone;
    veth0.ipv4Address = 0x0A4D0101; // 10.77.1.1
    gone.ipv4Address = 0x0A630001;  // 10.99.0.1, on no interface
    server->setNetworkInterfaces({veth0, gone});
    EXPECT_FALSE(startServer());
    EXPECT_EQ(devicesInGroup(), std::set<std::string>{"veth0"});
    EXPECT_EQ(socketsOnPsnPort(), 1);
    server->stop();
    EXPECT_TRUE(devicesInGroup().empty());
    EXPECT_EQ(socketsOnPsnPort(), 0);
}
