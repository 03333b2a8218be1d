// The datagram bytes, the receiver's acceptance rules and the choice of a send socket: no sockets.

#include "discovery/DiscoveryDatagram.h"
#include "discovery/DiscoveryServer.h"
#include "osc/OscMessage.h"
#include "osc/OscPacketWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using thdiscovery::DiscoveryDatagram;
using thdiscovery::DiscoveryMessageKind;
using thdiscovery::readDiscoveryDatagram;
using thdiscovery::Server;
using Properties = std::map<std::string, std::string>;

namespace
{
const std::string marker("\x17\xBC\x21\x97", 4);

std::string bytesOf(const OscPacketWriter& writer)
{
    return std::string(writer.data(), writer.size());
}

std::string datagram(const OscMessage& message)
{
    OscPacketWriter writer;
    writer.appendMessage(message);
    return marker + bytesOf(writer);
}

// The message of a service named "abc", id 7, port 9000, up to and including the kind.
OscMessage head(std::int32_t kind, std::int32_t port = 9000)
{
    OscMessage message("/qv");
    message.addInt32(1).addString("abc").addInt32(7).addInt32(port).addInt32(kind);
    return message;
}

constexpr std::int32_t add = 0xADD;
constexpr std::int32_t dead = 0xDEAD;

std::string written(const Server::PublishedService& service)
{
    OscPacketWriter writer;
    Server::writeServiceMessage(writer, service);
    return marker + bytesOf(writer);
}

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}
} // namespace

TEST(DiscoveryDatagram, WorkedWithdrawalAndAnnouncementByteForByte)
{
    Server::PublishedService service;
    service.name = "abc";
    service.id = 7;
    service.port = 9000;
    service.properties = {{"k", "v"}};

    const std::string announcement = written(service);
    EXPECT_EQ(hex(announcement), hex(std::string("\x17\xBC\x21\x97"
                                                 "/qv\0"
                                                 ",isiiiiss\0\0\0"
                                                 "\0\0\0\x01"
                                                 "abc\0"
                                                 "\0\0\0\x07"
                                                 "\0\0\x23\x28"
                                                 "\0\0\x0A\xDD"
                                                 "\0\0\0\0"
                                                 "k\0\0\0"
                                                 "v\0\0\0",
                                                 52)));

    service.withdrawn = true; // a withdrawal carries neither count nor properties
    const std::string withdrawal = written(service);
    EXPECT_EQ(hex(withdrawal), hex(std::string("\x17\xBC\x21\x97"
                                               "/qv\0"
                                               ",isiii\0\0"
                                               "\0\0\0\x01"
                                               "abc\0"
                                               "\0\0\0\x07"
                                               "\0\0\x23\x28"
                                               "\0\0\xDE\xAD",
                                               36)));

    // What the sender writes, the receiver reads back.
    DiscoveryDatagram read;
    ASSERT_TRUE(readDiscoveryDatagram(announcement.data(), announcement.size(), read));
    EXPECT_EQ(read.kind, DiscoveryMessageKind::Announce);
    EXPECT_EQ(read.name, "abc");
    EXPECT_EQ(read.id, 7);
    EXPECT_EQ(read.port, 9000);
    EXPECT_EQ(read.properties, (Properties{{"k", "v"}}));
    ASSERT_TRUE(readDiscoveryDatagram(withdrawal.data(), withdrawal.size(), read));
    EXPECT_EQ(read.kind, DiscoveryMessageKind::Withdraw);
}

TEST(DiscoveryDatagram, PropertiesGoOutInKeyOrderAndPortsAboveInt16StayPositive)
{
    Server::PublishedService service;
    service.name = "svc";
    service.id = -3;
    service.port = 65535;
    service.properties = {{"b", "2"}, {"a", "1"}, {"B", ""}};
    const std::string bytes = written(service);
    EXPECT_NE(bytes.find(std::string("B\0\0\0\0\0\0\0a\0\0\0" "1\0\0\0b\0\0\0" "2\0\0\0", 24)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\0\0\xFF\xFF", 4)), std::string::npos);

    DiscoveryDatagram read;
    ASSERT_TRUE(readDiscoveryDatagram(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.id, -3);
    EXPECT_EQ(read.port, 65535);
    EXPECT_EQ(read.properties, service.properties);
}

TEST(DiscoveryDatagram, AcceptanceRules)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool accepted;
        DiscoveryMessageKind kind = DiscoveryMessageKind::Announce;
        std::uint16_t port = 9000;
        Properties properties = {};
    };

    const std::string withdrawal = datagram(head(dead));
    const std::string announcement = datagram(head(add).addInt32(0).addString("k").addString("v"));
    std::string otherMarker = announcement;
    otherMarker[3] = '\x98';

    OscPacketWriter bundle;
    bundle.openBundle(1).appendMessage(head(add).addInt32(0)).appendMessage(OscMessage("/other")).closeBundle();
    OscPacketWriter bundleOtherFirst;
    bundleOtherFirst.openBundle(1).appendMessage(OscMessage("/other")).appendMessage(head(add).addInt32(0)).closeBundle();

    OscMessage floatFormat("/qv");
    floatFormat.addFloat32(1.0f).addString("abc").addInt32(7).addInt32(9000).addInt32(add).addInt32(0);
    OscMessage anyFormat("/qv");
    anyFormat.addInt32(12345).addString("abc").addInt32(7).addInt32(9000).addInt32(add).addInt32(0);
    OscMessage numericName("/qv");
    numericName.addInt32(1).addInt32(5).addInt32(7).addInt32(9000).addInt32(add).addInt32(0);
    OscMessage noKind("/qv");
    noKind.addInt32(1).addString("abc").addInt32(7).addInt32(9000);
    OscMessage textKind("/qv");
    textKind.addInt32(1).addString("abc").addInt32(7).addInt32(9000).addString("add").addInt32(0);
    OscMessage longAddress("/qvx");
    longAddress.addInt32(1).addString("abc").addInt32(7).addInt32(9000).addInt32(add).addInt32(0);

    const Case cases[] = {
        {"withdrawal", withdrawal, true, DiscoveryMessageKind::Withdraw},
        {"announcement with one pair", announcement, true, DiscoveryMessageKind::Announce, 9000, {{"k", "v"}}},
        {"announcement with count 0 and no pairs", datagram(head(add).addInt32(0)), true},
        {"the marker alone", marker, false},
        {"fewer bytes than the marker", marker.substr(0, 2), false},
        {"another marker", otherMarker, false},
        {"length not a multiple of 4", announcement + std::string(2, '\0'), false},
        {"four zero bytes after the message", announcement + std::string(4, '\0'), false},
        {"bundle: only its first message counts", marker + bytesOf(bundle), true},
        {"bundle whose first message is another address", marker + bytesOf(bundleOtherFirst), false},
        {"address longer than /qv", datagram(longAddress), false},
        {"format value other than 1", datagram(anyFormat), true},
        {"format value as a float", datagram(floatFormat), false},
        {"name as an int32", datagram(numericName), false},
        {"port -1 keeps its low 16 bits", datagram(head(add, -1).addInt32(0)), true, DiscoveryMessageKind::Announce, 65535},
        {"port 70000 keeps its low 16 bits", datagram(head(add, 70000).addInt32(0)), true, DiscoveryMessageKind::Announce, 4464},
        {"no kind", datagram(noKind), false},
        {"kind as a string", datagram(textKind), false},
        {"unknown kind", datagram(head(0xADE).addInt32(0)), false},
        {"announcement without count", datagram(head(add)), false},
        {"count 2 skips a float and a string",
         datagram(head(add).addInt32(2).addFloat32(0.5f).addString("x").addString("k").addString("v")), true,
         DiscoveryMessageKind::Announce, 9000, {{"k", "v"}}},
        {"count 3 with two arguments behind it", datagram(head(add).addInt32(3).addString("k").addString("v")), false},
        {"huge count with two arguments behind it",
         datagram(head(add).addInt32(0x7FFFFFFF).addString("k").addString("v")), false},
        {"negative count skips nothing", datagram(head(add).addInt32(-5).addString("k").addString("v")), true,
         DiscoveryMessageKind::Announce, 9000, {{"k", "v"}}},
        {"odd number of arguments after the count",
         datagram(head(add).addInt32(0).addString("k").addString("v").addString("x")), false},
        {"empty key", datagram(head(add).addInt32(0).addString("").addString("v")), false},
        {"repeated key",
         datagram(head(add).addInt32(0).addString("k").addString("v").addString("k").addString("w")), false},
        {"empty value", datagram(head(add).addInt32(0).addString("k").addString("")), true,
         DiscoveryMessageKind::Announce, 9000, {{"k", ""}}},
        {"value as an int32", datagram(head(add).addInt32(0).addString("k").addInt32(5)), false},
        {"withdrawal with valid pairs", datagram(head(dead).addString("k").addString("v")), true,
         DiscoveryMessageKind::Withdraw, 9000, {{"k", "v"}}},
        {"withdrawal with an odd pair", datagram(head(dead).addString("k")), false},
        {"withdrawal with an empty key", datagram(head(dead).addString("").addString("v")), false},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DiscoveryDatagram read;
        const auto started = std::chrono::steady_clock::now();
        const bool accepted = readDiscoveryDatagram(c.bytes.data(), c.bytes.size(), read);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
        ASSERT_EQ(accepted, c.accepted);
        if (!accepted)
            continue;
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.name, "abc");
        EXPECT_EQ(read.id, 7);
        EXPECT_EQ(read.port, c.port);
        EXPECT_EQ(read.properties, c.properties);
    }
}

TEST(DiscoverySendSocket, ChosenBySendMode)
{
    auto entry = [](int socket, std::int32_t index, std::uint32_t address, std::uint32_t netmask) {
        Server::SocketEntry e;
        e.socket = socket;
        e.interfaceInfo.index = index;
        e.interfaceInfo.isUp = true;
        e.interfaceInfo.ipv4Address = address;
        e.interfaceInfo.netmask = netmask;
        return e;
    };
    const auto loopback = entry(10, -2, 0x7F000001, 0xFFFFFFFF);
    const auto lan = entry(11, 3, 0x0A010007, 0xFFFF0000);   // 10.1.0.7/16
    const auto wlan = entry(12, 5, 0xC0A8010A, 0xFFFFFF00);  // 192.168.1.10/24
    const std::vector<Server::SocketEntry> all{loopback, lan, wlan};
    const std::vector<Server::SocketEntry> loopbackOnly{loopback};
    const std::vector<Server::SocketEntry> withoutLoopback{lan, wlan};
    const std::vector<Server::SocketEntry> none;

    using Mode = Server::SendMode;
    struct Case
    {
        const char* what;
        Mode mode;
        std::int32_t interfaceIndex;
        std::uint32_t address;
        const std::vector<Server::SocketEntry>& sockets;
        int expectedSocket; // -1: none
    };
    const Case cases[] = {
        {"index of an interface", Mode::ByInterfaceIndex, 5, 0, all, 12},
        {"index -2 is the loopback socket", Mode::ByInterfaceIndex, -2, 0, all, 10},
        {"unknown index", Mode::ByInterfaceIndex, 9, 0, all, -1},
        {"unknown index falls back to the second", Mode::ByInterfaceIndexOrFallback, 9, 0, all, 11},
        {"fallback needs a second socket", Mode::ByInterfaceIndexOrFallback, 9, 0, loopbackOnly, -1},
        {"fallback without loopback is the second interface", Mode::ByInterfaceIndexOrFallback, 9, 0, withoutLoopback, 12},
        {"index found before fallback", Mode::ByInterfaceIndexOrFallback, 3, 0, withoutLoopback, 11},
        {"subnet of an interface", Mode::BySubnet, 0, 0x0A010203, all, 11},
        {"subnet of the second interface", Mode::BySubnet, 0, 0xC0A801FE, all, 12},
        {"no subnet", Mode::BySubnet, 0, 0x0A020007, all, -1},
        {"127.0.0.5 takes the first socket", Mode::BySubnet, 0, 0x7F000005, all, 10},
        {"127.0.0.5 takes the first socket, loopback or not", Mode::BySubnet, 0, 0x7F000005, withoutLoopback, 11},
        {"127.0.0.5 with no socket", Mode::BySubnet, 0, 0x7F000005, none, -1},
        {"127.0.1.1 is not loopback", Mode::BySubnet, 0, 0x7F000101, all, -1},
        {"no subnet falls back to the second", Mode::BySubnetOrFallback, 0, 0x0A020007, all, 11},
        {"subnet fallback needs a second socket", Mode::BySubnetOrFallback, 0, 0x0A020007, loopbackOnly, -1},
        {"loopback", Mode::Loopback, 0, 0, all, 10},
        {"loopback socket missing", Mode::Loopback, 0, 0, withoutLoopback, -1},
        {"loopback with no socket", Mode::Loopback, 0, 0, none, -1},
        {"mode 5", static_cast<Mode>(5), -2, 0x7F000001, all, -1},
        {"mode -1", static_cast<Mode>(-1), -2, 0x7F000001, all, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Server::PublishedService service;
        service.sendMode = c.mode;
        service.interfaceIndex = c.interfaceIndex;
        service.ipv4Address = c.address;
        const Server::SocketEntry* chosen = Server::findSendSocket(c.sockets, service);
        EXPECT_EQ(chosen == nullptr ? -1 : chosen->socket, c.expectedSocket);
    }
}
