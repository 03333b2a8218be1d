// Opens sockets on loopback: runs in a network namespace of its own.
#include "platform/Sockets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A bound receive socket on an ephemeral loopback port and a socket sending to it.
struct LoopbackPair
{
    platform::SocketHandle in = ::socket(AF_INET, SOCK_DGRAM, 0);
    platform::SocketHandle out = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};

    LoopbackPair()
    {
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int deep = 4 << 20; // room for a burst that includes a 64 KB datagram
        ::setsockopt(in, SOL_SOCKET, SO_RCVBUFFORCE, &deep, sizeof deep);
        EXPECT_EQ(::bind(in, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        socklen_t length = sizeof to;
        ::getsockname(in, reinterpret_cast<sockaddr*>(&to), &length);
    }
    ~LoopbackPair()
    {
        platform::closeSocket(in);
        platform::closeSocket(out);
    }
    void send(const std::string& bytes)
    {
        ASSERT_EQ(::sendto(out, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
};

std::string datagram(std::size_t size, char fill) { return std::string(size, fill); }
} // namespace

TEST(ReceiveQueuedDatagrams, TakesWhatIsQueuedInOrderEachIntoItsSlot)
{
    LoopbackPair pair;
    constexpr std::size_t slot = 1 << 16;
    std::vector<char> buffer(slot * platform::maxQueuedDatagrams, 'x');
    long lengths[platform::maxQueuedDatagrams];

    EXPECT_EQ(platform::receiveQueuedDatagrams(pair.in, buffer.data(), slot, 16, lengths), 0) << "nothing queued";

    // 20 datagrams: empty, the largest IPv4 allows, and others of distinct sizes and contents.
    std::vector<std::string> sent{datagram(0, 'a'), datagram(65507, 'b')};
    for (int i = 2; i < 20; ++i)
        sent.push_back(datagram(static_cast<std::size_t>(i * 37), static_cast<char>('a' + i)));
    for (const auto& bytes : sent)
        pair.send(bytes);

    std::size_t next = 0;
    for (const int expected : {16, 4, 0})
    {
        const int count = platform::receiveQueuedDatagrams(pair.in, buffer.data(), slot, 16, lengths);
        ASSERT_EQ(count, expected);
        for (int i = 0; i < count; ++i, ++next)
        {
            ASSERT_EQ(lengths[i], static_cast<long>(sent[next].size())) << "datagram " << next;
            EXPECT_EQ(std::string(buffer.data() + i * slot, sent[next].size()), sent[next]) << "datagram " << next;
        }
    }
}

TEST(ReceiveQueuedDatagrams, ReportsADatagramLongerThanItsSlotAndKeepsTheRest)
{
    LoopbackPair pair;
    std::vector<char> buffer(3 * 8);
    long lengths[3];
    pair.send(datagram(8, '1'));
    pair.send(datagram(9, '2'));
    pair.send(datagram(3, '3'));

    ASSERT_EQ(platform::receiveQueuedDatagrams(pair.in, buffer.data(), 8, 3, lengths), 3);
    EXPECT_EQ(lengths[0], 8);
    EXPECT_EQ(lengths[1], -1);
    EXPECT_EQ(lengths[2], 3);
    EXPECT_EQ(std::string(buffer.data() + 16, 3), "333");

    // More slots than one call takes: still at most maxQueuedDatagrams, and none at all for 0.
    for (int i = 0; i < platform::maxQueuedDatagrams + 2; ++i)
        pair.send(datagram(1, 'z'));
    std::vector<char> wide((platform::maxQueuedDatagrams + 2) * 8);
    long many[platform::maxQueuedDatagrams + 2];
    EXPECT_EQ(platform::receiveQueuedDatagrams(pair.in, wide.data(), 8, 0, many), 0);
    EXPECT_EQ(platform::receiveQueuedDatagrams(pair.in, wide.data(), 8, platform::maxQueuedDatagrams + 2, many),
              platform::maxQueuedDatagrams);
    EXPECT_EQ(platform::receiveQueuedDatagrams(pair.in, wide.data(), 8, platform::maxQueuedDatagrams + 2, many), 2);
}

TEST(ReceiveQueuedDatagrams, AnInvalidSocketTakesNothing)
{
    long lengths[1];
    char buffer[8];
    EXPECT_EQ(platform::receiveQueuedDatagrams(platform::invalidSocket, buffer, 8, 1, lengths), 0);
}
