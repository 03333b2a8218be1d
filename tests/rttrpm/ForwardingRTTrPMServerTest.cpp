#include "osc/THOscRemoteClient.h"
#include "rttrpm/ForwardingRTTrPMServer.h"
#include "tests/rttrpm/LoopbackSockets.h"
#include "tests/rttrpm/RTTrPMPacketBuilder.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = RTTrPMPacketBuilder::Bytes;

int freePort()
{
    const int s = openUdpSocket(0);
    const int port = portOf(s);
    ::close(s);
    return port;
}

// The server's receive socket, found among this process's descriptors by its port.
int socketBoundTo(int port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET
            && ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

// True once nothing waits on the socket, within 2 s.
bool drained(int s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    pollfd readable{s, POLLIN, 0};
    while (::poll(&readable, 1, 0) != 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// One line per message of a bundle, read by an independent OSC implementation: the address and,
// unless only addresses are asked for, the arguments.
std::vector<std::string> describeBundle(const Bytes& datagram, bool addressesOnly = false)
{
    std::vector<std::string> lines;
    const osc::ReceivedPacket packet(reinterpret_cast<const char*>(datagram.data()),
                                     static_cast<osc::osc_bundle_element_size_t>(datagram.size()));
    EXPECT_TRUE(packet.IsBundle());
    const osc::ReceivedBundle bundle(packet);
    EXPECT_EQ(bundle.TimeTag(), 1u);
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element)
    {
        EXPECT_TRUE(element->IsMessage());
        const osc::ReceivedMessage message(*element);
        std::ostringstream line;
        line << message.AddressPattern();
        for (auto argument = message.ArgumentsBegin(); !addressesOnly && argument != message.ArgumentsEnd(); ++argument)
        {
            if (argument->IsInt32())
                line << " i" << argument->AsInt32();
            else
                line << " f" << argument->AsFloat();
        }
        lines.push_back(line.str());
    }
    return lines;
}

// OSC bytes written by hand, for the byte-for-byte comparison.
void putText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + 4 - text.size() % 4, 0);
}

void putBigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putFloat(Bytes& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putBigEndian(out, bits);
}

class ForwardingRTTrPMServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        destination = openUdpSocket(0);
        timeval timeout{2, 0};
        ::setsockopt(destination, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ASSERT_TRUE(client.connect("127.0.0.1", portOf(destination)));
        sender = openUdpSocket(0);
        serverPort = freePort();
        ASSERT_TRUE(server.start(serverPort, &lastReceive, "/trkr/src/", "/xyz", "/euler", "/quaternion"));
    }

    void TearDown() override
    {
        server.stop();
        ::close(sender);
        ::close(destination);
    }

    void send(const Bytes& datagram, int port = -1) const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port < 0 ? serverPort : port));
        ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }

    // The next datagram at the OSC destination, or nothing within 2 s.
    std::optional<Bytes> receive() const
    {
        Bytes datagram(65536);
        const ssize_t n = ::recv(destination, datagram.data(), datagram.size(), 0);
        if (n < 0)
            return std::nullopt;
        datagram.resize(static_cast<std::size_t>(n));
        return datagram;
    }

    std::vector<std::string> receiveBundle(bool addressesOnly = false) const
    {
        const std::optional<Bytes> datagram = receive();
        if (!datagram)
        {
            ADD_FAILURE() << "no datagram arrived";
            return {};
        }
        return describeBundle(*datagram, addressesOnly);
    }

    THOscRemoteClient client;
    std::atomic<std::int64_t> lastReceive{0};
    ForwardingRTTrPMServer server{&client};
    int destination = -1;
    int sender = -1;
    int serverPort = 0;
};

// One trackable 7 with position, Euler (order 0xFFFF) and quaternion.
const Bytes trackableSeven = RTTrPMPacketBuilder()
                                 .trackable("7")
                                 .position(1.0, 2.0, 3.0)
                                 .euler(0xFFFF, 0.5, 0.25, 0.125)
                                 .quaternion(0.1, 0.2, 0.3, 0.4)
                                 .build();
} // namespace

TEST_F(ForwardingRTTrPMServerTest, ForwardsAllThreeKindsInOneBundleByteForByte)
{
    Bytes expected;
    putText(expected, "#bundle");
    putBigEndian(expected, 0);
    putBigEndian(expected, 1);
    putBigEndian(expected, 36);
    putText(expected, "/trkr/src/7/xyz");
    putText(expected, ",fff");
    for (float v : {1.0f, 2.0f, 3.0f})
        putFloat(expected, v);
    putBigEndian(expected, 44);
    putText(expected, "/trkr/src/7/euler");
    putText(expected, ",ifff");
    putBigEndian(expected, 65535);
    for (float v : {0.5f, 0.25f, 0.125f})
        putFloat(expected, v);
    putBigEndian(expected, 48);
    putText(expected, "/trkr/src/7/quaternion");
    putText(expected, ",ffff");
    for (double v : {0.1, 0.2, 0.3, 0.4})
        putFloat(expected, static_cast<float>(v));
    ASSERT_EQ(expected.size(), 156u);

    send(trackableSeven);
    const std::optional<Bytes> datagram = receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, expected);
    EXPECT_NE(lastReceive.load(), 0);
}

TEST_F(ForwardingRTTrPMServerTest, SplitsBundlesOnceTheyPass1024Bytes)
{
    RTTrPMPacketBuilder thirtyFives;
    for (int i = 0; i < 30; ++i)
        thirtyFives.trackable("5").position(i, 0, 0);
    send(thirtyFives.build());
    std::optional<Bytes> first = receive();
    std::optional<Bytes> second = receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 1056u);
    EXPECT_EQ(second->size(), 176u);
    std::vector<std::string> lines = describeBundle(*first);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[25], "/trkr/src/5/xyz f25 f0 f0");
    lines = describeBundle(*second);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "/trkr/src/5/xyz f26 f0 f0");

    RTTrPMPacketBuilder oneToTen;
    for (int i = 1; i <= 10; ++i)
        oneToTen.trackable(std::to_string(i)).position(i, 0, 0).quaternion(0, 0, 0, 1).euler(2, 0, 0, 0);
    send(oneToTen.build());
    first = receive();
    second = receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 1036u);
    EXPECT_EQ(second->size(), 400u);
    lines = describeBundle(*first);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[21], "/trkr/src/8/xyz f8 f0 f0");
    lines = describeBundle(*second);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "/trkr/src/8/quaternion f0 f0 f0 f1");
    EXPECT_EQ(lines[7], "/trkr/src/10/euler i2 f0 f0 f0");

    // Nothing else was sent: the next datagram is the next packet's.
    send(trackableSeven);
    const std::optional<Bytes> next = receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size(), 156u);
}

TEST_F(ForwardingRTTrPMServerTest, ForwardsOnlyNamesThatBeginWithAPositiveNumber)
{
    struct NameCase
    {
        std::string name;
        const char* address; // null: not forwarded
    };
    const std::vector<NameCase> cases = {
        {"0", nullptr},
        {"-2", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {" ", nullptr},
        {"+-7", nullptr},
        {"-0", nullptr},
        {"2147483648", nullptr},
        {"99999999999999999999", nullptr},
        {std::string("\0" "7", 2), nullptr},
        {"7", "/trkr/src/7/xyz"},
        {"+7", "/trkr/src/+7/xyz"},
        {"007", "/trkr/src/007/xyz"},
        {"7abc", "/trkr/src/7abc/xyz"},
        {" 7", "/trkr/src/ 7/xyz"},
        {"\t\n\v\f\r7", "/trkr/src/\t\n\v\f\r7/xyz"},
        {"2147483647", "/trkr/src/2147483647/xyz"},
        // The name is text up to its first zero byte, in the number and in the address alike.
        {std::string("12\0x", 4), "/trkr/src/12/xyz"},
    };

    RTTrPMPacketBuilder rejectedOnly;
    RTTrPMPacketBuilder all;
    std::vector<std::string> expected;
    for (const NameCase& c : cases)
    {
        all.trackable(c.name).position(1, 2, 3);
        if (c.address)
            expected.push_back(c.address);
        else
            rejectedOnly.trackable(c.name).position(1, 2, 3).euler(1, 0, 0, 0).quaternion(0, 0, 0, 1);
    }

    // Neither a packet refused by its header nor an empty datagram sends or stores anything;
    // rejected names store the time but send nothing either.
    // The server handles each datagram before it takes the next from its socket, so once the
    // trailing refused packet has left the socket, the two before it have certainly been handled.
    const int serverSocket = socketBoundTo(serverPort);
    ASSERT_GE(serverSocket, 0);
    send(Bytes{0x00, 0x01, 0x02});
    send(Bytes{});
    send(Bytes{0x00, 0x01, 0x02});
    ASSERT_TRUE(drained(serverSocket));
    EXPECT_EQ(lastReceive.load(), 0) << "a refused or empty datagram stored the receive time";

    send(rejectedOnly.build());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (lastReceive.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(lastReceive.load(), 0) << "rejected names did not store the receive time";

    send(all.build());
    EXPECT_EQ(receiveBundle(true), expected);
}

TEST_F(ForwardingRTTrPMServerTest, TruncatedPacketSendsWhatCameBeforeTheCut)
{
    const RTTrPMPacketBuilder two = RTTrPMPacketBuilder().trackable("1").position(1, 2, 3).euler(3, 4, 5, 6).trackable("2").position(7, 8, 9);
    send(two.cutAt(two.build().size() - 5));
    EXPECT_EQ(receiveBundle(), (std::vector<std::string>{"/trkr/src/1/xyz f1 f2 f3", "/trkr/src/1/euler i3 f4 f5 f6"}));
}

TEST_F(ForwardingRTTrPMServerTest, StartAgainMovesToTheNewPort)
{
    const int firstPort = serverPort;
    serverPort = freePort();
    ASSERT_TRUE(server.start(serverPort, &lastReceive, "/a/", "/p", "/e", "/q"));

    // The first socket is closed: its port can be bound again.
    const int holder = openUdpSocket(firstPort);
    ::close(holder);

    send(trackableSeven);
    EXPECT_EQ(receiveBundle(true), (std::vector<std::string>{"/a/7/p", "/a/7/e", "/a/7/q"}));
}

TEST(ForwardingRTTrPMServer, StartOnAPortInUseFailsAndStopClosesWhatItLeft)
{
    THOscRemoteClient client;
    std::atomic<std::int64_t> lastReceive{0};
    ForwardingRTTrPMServer server(&client);
    const std::size_t before = openDescriptorCount();

    server.stop(); // never started: nothing to close
    EXPECT_EQ(openDescriptorCount(), before);

    const int holder = openUdpSocket(0);
    EXPECT_FALSE(server.start(portOf(holder), &lastReceive, "/", "", "", ""));
    EXPECT_FALSE(server.isThreadRunning());
    EXPECT_EQ(openDescriptorCount(), before + 2) << "the unbound socket should stay open until stop";

    server.stop();
    server.stop();
    EXPECT_EQ(openDescriptorCount(), before + 1);
    ::close(holder);
}
